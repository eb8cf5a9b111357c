// Numbers given on a tool's command line, taken whole or not at all: text
// after the number, a value out of range or one that is not finite is refused,
// so that a typing slip gives a usage error rather than some other value.
#pragma once
#include <cerrno>
#include <cmath>
#include <cstdlib>

inline bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

inline bool parseWhole(const char* text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}
