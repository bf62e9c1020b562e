#include "game/BlockfallOnline.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace ov25 {

namespace {

const char* const fallbackNick = "PLAYER";

bool keeps(UChar unit)
{
    constexpr std::uint32_t alphanumeric = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    if (unit == u' ' || unit == u'-' || unit == u'.' || unit == u'_')
        return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(unit)) & alphanumeric) != 0;
}

}  // namespace

std::string BlockfallOnline::cleanNick(const std::string& nick)
{
    if (nick.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return fallbackNick;
    // Strict conversion: without a substitution character, ICU refuses any
    // ill-formed sequence.
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, nick.data(), static_cast<std::int32_t>(nick.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return fallbackNick;
    std::vector<UChar> text(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &units, nick.data(),
                  static_cast<std::int32_t>(nick.size()), &status);
    if (U_FAILURE(status))
        return fallbackNick;

    std::u16string kept;
    for (std::int32_t i = 0; i < units && static_cast<int>(kept.size()) < maxNickUnits; ++i)
        if (keeps(text[static_cast<std::size_t>(i)]))
            kept.push_back(text[static_cast<std::size_t>(i)]);

    const std::size_t first = kept.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return fallbackNick;
    kept = kept.substr(first, kept.find_last_not_of(u' ') - first + 1);

    char utf8[4 * maxNickUnits + 1];
    std::int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &bytes, kept.data(), static_cast<std::int32_t>(kept.size()), &status);
    if (U_FAILURE(status))
        return fallbackNick;
    return std::string(utf8, static_cast<std::size_t>(bytes));
}

}  // namespace ov25
