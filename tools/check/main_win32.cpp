// k7v-check.exe: the pendant check as a Windows console program. Usage: k7v-check --help
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "k7v_build_id.h"
#include "k7v_version.h"
#include "pendant_check.h"
#include "platform/win32/win32_compat.h"
#include "platform/win32/win32_hid.h"

namespace {

volatile LONG g_stop = 0;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    // Ctrl+C and Ctrl+Break end the report loop; the check then closes the pendant and says how
    // many reports it read.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&g_stop, 1);
        return TRUE;
    }
    return FALSE;
}

class SystemClock : public k7v::check::Clock {
public:
    // Windows XP has no GetTickCount64; the fallback carries GetTickCount over its wrap.
    std::int64_t NowMs() override { return static_cast<std::int64_t>(k7v::platform::compat::TickCount64()); }
    void Waited(unsigned) override {}  // the wait for the report was a real one
    void Pause(unsigned ms) override { Sleep(ms); }
    bool StopRequested() override { return InterlockedCompareExchange(&g_stop, 0, 0) != 0; }
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    k7v::check::Options options;
    std::string error;
    if (!k7v::check::ParseOptions(args, options, error)) {
        std::cerr << "k7v-check: " << error << "\n" << k7v::check::kUsage;
        return k7v::check::kExitUsage;
    }
    if (options.help) {
        std::cout << k7v::check::kUsage;
        return k7v::check::kExitOk;
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // Each line is shown as soon as it is written, so reports appear while the wheel turns.
    std::cout << std::unitbuf;
    k7v::platform::Win32HidPort hid;
    SystemClock clock;
    return k7v::check::RunCheck(hid, clock, options, std::cout, K7V_VERSION " (" K7V_BUILD_ID ")");
}
