// The checks of the Windows end-to-end programs, which run without a test framework under Wine:
// one line per check, "ok" or "FAIL", and a summary whose result is the program's exit code.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace k7v::e2e {

inline int g_passed = 0;
inline int g_failed = 0;

[[gnu::format(printf, 2, 3)]] inline void Check(bool ok, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", text);
    ++(ok ? g_passed : g_failed);
}

inline void Check(bool ok, const std::string& what)
{
    Check(ok, "%s", what.c_str());
}

inline void CheckEq(const std::string& actual, const std::string& expected, const std::string& what)
{
    Check(actual == expected, what + ": expected \"" + expected + "\", got \"" + actual + "\"");
}

// Prints "N passed, N failed" and gives the exit code: 1 when a check failed.
inline int Summary()
{
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed ? 1 : 0;
}

}  // namespace k7v::e2e
