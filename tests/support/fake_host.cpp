/*
 * Records each host callback as one line of text in calls, with numbers written by FormatNumber.
 * Take hands the whole log over and leaves it empty. TakeActions removes the GetDRO and GetLED
 * lines.
 */
#include "support/fake_host.h"

#include <charconv>

namespace k7v::test {

std::string FormatNumber(double value)
{
    char buf[64];
    // to_chars with no format gives the shortest text that reads back as the same double, so 100.0
    // is written as "100".
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

void FakeHost::DoButton(int code)
{
    calls.push_back("DoButton(" + std::to_string(code) + ")");
}
void FakeHost::SetDro(int code, double value)
{
    calls.push_back("SetDRO(" + std::to_string(code) + ", " + FormatNumber(value) + ")");
}
// Only the code is logged; the value read is left out of the line.
void FakeHost::GotDro(int code, double)
{
    calls.push_back("GetDRO(" + std::to_string(code) + ")");
}
void FakeHost::GotLed(int code, bool)
{
    calls.push_back("GetLED(" + std::to_string(code) + ")");
}
void FakeHost::SetLed(int code, bool on)
{
    calls.push_back("SetLED(" + std::to_string(code) + ", " + (on ? "1" : "0") + ")");
}
void FakeHost::Code(const char* line)
{
    calls.push_back(std::string("Code(") + line + ")");
}

std::vector<std::string> FakeHost::Take()
{
    std::vector<std::string> out;
    // Swapping moves the log out without copying and leaves calls empty for the next Take.
    out.swap(calls);
    return out;
}

std::vector<std::string> FakeHost::TakeActions()
{
    std::vector<std::string> out;
    for (auto& line : Take())
        if (line.rfind("GetDRO(", 0) != 0 && line.rfind("GetLED(", 0) != 0) out.push_back(std::move(line));
    return out;
}

}  // namespace k7v::test
