/*
 * Builds the factory bank by reading the embedded text one line at a time. A bracketed header
 * starts a new preset in which every control holds its default. Each "id = value" line after it
 * overrides one control of the most recent preset. Blank lines and lines starting with "#" are
 * skipped, and any other malformed line throws a std::runtime_error that quotes it. Lookup tries
 * an exact id over the whole bank before a case-insensitive name match.
 */
#include "presets/FactoryBank.h"

#include "presets/ControlTable.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace ov25 {

namespace {

// The bank's data: per preset a header "[id | category | name]" and the
// controls that differ from their defaults as "control id = value".
constexpr char bankText[] =
#include "presets/factory-bank.txt"
    ;

// Also drops a trailing carriage return, so text with CRLF line endings parses like plain
// newlines.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void damaged(std::string_view line)
{
    throw std::runtime_error("The factory bank data is damaged near \"" + std::string(line) + "\".");
}

FactoryPreset startPreset(std::string_view header)
{
    // "[id | category | name]"; names may hold "/" but never " | ".
    const std::string_view inner = header.substr(1, header.size() - 2);
    // For "[a | b | c]" the inner text is "a | b | c", first is 1 and second is 5, so the category
    // is substr(4, 1), "b".
    const auto first = inner.find(" | ");
    // A missing first separator leaves second as npos, so the single check below covers both
    // separators.
    const auto second = first == std::string_view::npos ? first : inner.find(" | ", first + 3);
    if (second == std::string_view::npos)
        damaged(header);
    FactoryPreset preset;
    preset.id = std::string(trim(inner.substr(0, first)));
    preset.category = std::string(trim(inner.substr(first + 3, second - first - 3)));
    preset.snapshot.name = std::string(trim(inner.substr(second + 3)));
    // Every control starts at its default, so the text need only list the values that differ.
    for (const ControlSpec& control : controls)
        preset.snapshot.values[static_cast<std::int32_t>(control.key)] = control.defaultValue;
    return preset;
}

void setControl(FactoryPreset& preset, std::string_view line)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        damaged(line);
    const std::string_view idText = trim(line.substr(0, equals));
    const std::string_view valueText = trim(line.substr(equals + 1));
    int id = 0;
    float value = 0.0f;
    // std::from_chars reads in the "C" locale whatever the process set.
    const auto idResult = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    const auto valueResult = std::from_chars(valueText.data(), valueText.data() + valueText.size(), value);
    const ControlSpec* control = controlById(id);
    // Both numbers must use up their whole trimmed text, so "12x = 0.5" or "12 = 0.5dB" is
    // refused, as is an id that names no control.
    if (idResult.ec != std::errc() || idResult.ptr != idText.data() + idText.size() || valueResult.ec != std::errc()
        || valueResult.ptr != valueText.data() + valueText.size() || control == nullptr)
        damaged(line);
    preset.snapshot.values[static_cast<std::int32_t>(control->key)] = value;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

std::vector<FactoryPreset> makeFactoryBank()
{
    std::vector<FactoryPreset> bank;
    // Sized for the bank's 101 presets.
    bank.reserve(101);
    // Minus one leaves out the array's terminating NUL.
    std::string_view rest(bankText, sizeof(bankText) - 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        // A last line without a newline empties rest and ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']')
            bank.push_back(startPreset(line));
        else if (!bank.empty())
            setControl(bank.back(), line);
        else
            damaged(line);
    }
    return bank;
}

std::size_t findFactoryPreset(const std::vector<FactoryPreset>& bank, std::string_view idOrName)
{
    // An id match anywhere wins over a name match at an earlier position.
    for (std::size_t k = 0; k < bank.size(); ++k)
        if (bank[k].id == idOrName)
            return k;
    for (std::size_t k = 0; k < bank.size(); ++k)
        if (sameIgnoringCase(bank[k].snapshot.name, idOrName))
            return k;
    std::string names;
    for (const FactoryPreset& preset : bank)
        names += (names.empty() ? "" : ", ") + preset.snapshot.name;
    throw std::runtime_error("No factory preset is called \"" + std::string(idOrName)
                             + "\". The factory presets are: " + names + ".");
}

}  // namespace ov25
