#pragma once
// Display texts of the panel, printed with the C library's formats into the
// 80-byte buffer every value text of the panel fits.

#include <cstdio>
#include <string>

namespace ov25 {
template <typename... Args>
std::string printed(const char* format, Args... args)
{
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}
}  // namespace ov25
