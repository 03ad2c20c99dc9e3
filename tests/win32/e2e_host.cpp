// A small Windows host that drives the real plug-in DLL the way the motion-control program does:
// it loads the library, resolves every export by name, hands over callbacks and records of their
// real sizes, creates its own top-level window and runs the lifecycle with a message loop.
//
// Usage: e2e_host <path of OrvaneK7V.dll>. Prints one line per check and "N passed, N failed";
// exits non-zero when a check failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "host/host_fields.h"
#include "host/host_string.h"
#include "host/host_window.h"
#include "host_stand_in.h"
#include "k7v_version.h"
#include "platform/sim/temp_folder.h"
#include "plugin_dll.h"

namespace {

using k7v::e2e::Check;

// ---- The host side of the boundary: the shared host stand-in, with a listener that counts every
// callback the plug-in makes.

class CallCounter : public k7v::hostsim::HostListener {
public:
    void DoButton(int) override { ++calls; }
    void SetDro(int, double) override { ++calls; }
    void GotDro(int, double) override { ++calls; }
    void GotLed(int, bool) override { ++calls; }
    void SetLed(int, bool) override { ++calls; }
    void Code(const char*) override { ++calls; }

    int calls = 0;
};
CallCounter g_callCounter;

using k7v::e2e::Exports;
using k7v::e2e::HostWindowObject;
using k7v::e2e::kPluginWindowClass;
using k7v::e2e::ResolveAll;

// Runs the host's message loop until `wanted` poll-timer ticks have been delivered to `pluginWindow`
// or `limitMs` of real time have passed. A tick is the timer message with the poll timer's
// identifier addressed to the plug-in's hidden window, taken from the queue before it is
// dispatched to the plug-in; the host's Update runs alongside, as the host's own timer would.
int RunMessageLoop(HWND pluginWindow, const Exports& e, int wanted, DWORD limitMs, int& foreignTimerIds)
{
    int ticks = 0;
    const DWORD start = GetTickCount();
    while (ticks < wanted && GetTickCount() - start < limitMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.hwnd == pluginWindow) {
                if (msg.wParam == 1)
                    ++ticks;
                else
                    ++foreignTimerIds;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        e.Update();
    }
    return ticks;
}

// Message-only windows are found desktop-wide; other test programs may run beside this one.
HWND MessageOnlyPluginWindow()
{
    for (HWND w = nullptr; (w = FindWindowExA(HWND_MESSAGE, w, kPluginWindowClass, nullptr));) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

bool TypeLibRegistered()
{
    HKEY key = nullptr;
    const LONG rc =
        RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib\\{0C9FB259-B864-40A5-B59F-65E11E209FC4}\\1.0", 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// One start-up, run and stop of the plug-in with `windowObject` as the host's window object.
// `expectChild` says whether the hidden window should be a child of `hostWindow`.
void RunLifecycle(const char* what, const Exports& e, k7v::hostsim::HostStandIn& host, void* windowObject,
                  HWND hostWindow, bool expectChild)
{
    std::printf("---- lifecycle with %s\n", what);
    const int callsBefore = g_callCounter.calls;
    e.InitControl(host.motion.data(), host.options.data(), host.machine.data(), windowObject);
    const HWND child = GetDlgItem(hostWindow, 1);
    const HWND hidden = expectChild ? child : MessageOnlyPluginWindow();
    char className[64] = "";
    if (hidden) GetClassNameA(hidden, className, sizeof className);
    Check(hidden != nullptr && std::strcmp(className, kPluginWindowClass) == 0,
          expectChild ? "the hidden window is the host window's child with identifier 1"
                      : "the hidden window fell back to a message-only window");
    if (!expectChild) Check(child == nullptr, "no child window was made under the host window");
    if (hidden) Check(!IsWindowVisible(hidden), "the hidden window is not visible");

    e.PostInitControl();
    int foreignTimerIds = 0;
    const int ticks = RunMessageLoop(hidden, e, 8, 5000, foreignTimerIds);
    Check(ticks == 8, "8 poll-timer ticks reached the hidden window through the message loop (%d seen)", ticks);
    Check(foreignTimerIds == 0, "every timer message of the hidden window is the poll timer (identifier 1)");
    // Wine's own HID devices are not the pendant: discovery passes over them and the poll cycle,
    // with no pendant connected, calls nothing of the host.
    Check(g_callCounter.calls == callsBefore, "with no pendant the poll cycle calls no host callback (%d calls)",
          g_callCounter.calls - callsBefore);

    e.StopPlug();
    Check(!hidden || !IsWindow(hidden), "StopPlug destroyed the hidden window");
    Check(GetDlgItem(hostWindow, 1) == nullptr && MessageOnlyPluginWindow() == nullptr,
          "no window of the plug-in is left");
}

// One text of the version resource's US English block, or "" when it is missing.
std::string VersionText(const std::vector<char>& info, const char* name)
{
    char* value = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    return std::string(value, strnlen(value, length));
}

void CheckVersionResource(const std::string& path)
{
    DWORD unused = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(path.c_str(), &unused));
    const bool read =
        !info.empty() && GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data());
    Check(read, "the DLL carries a version resource");
    if (!read) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
              fixed->dwFileVersionMS == MAKELONG(K7V_VERSION_MINOR, K7V_VERSION_MAJOR) &&
              fixed->dwFileVersionLS == MAKELONG(0, K7V_VERSION_PATCH),
          "the file version is " K7V_VERSION ".0");
    Check(VersionText(info, "FileVersion") == K7V_VERSION, "FileVersion \"" K7V_VERSION "\"");
    // The product version names the build: "<version> (<git describe>)".
    const std::string product = VersionText(info, "ProductVersion");
    Check(product.rfind(K7V_VERSION " (", 0) == 0 && product.size() > sizeof(K7V_VERSION " ()") - 1 &&
              product.back() == ')',
          "ProductVersion \"%s\" carries the version and the build id", product.c_str());
    Check(VersionText(info, "OriginalFilename") == "OrvaneK7V.dll", "OriginalFilename \"OrvaneK7V.dll\"");
    Check(!VersionText(info, "FileDescription").empty(), "a file description");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: e2e_host <OrvaneK7V.dll>\n");
        return 2;
    }
    // The plug-in is loaded from a folder of our own, under its own file name and under a second
    // one, so the display name is shown to come from the library's own file.
    // A folder of this run's own, so test programs running beside this one never share a file.
    const k7v::platform::TempFolder folder("k7v-e2e-");
    const std::string dllPath = folder.File("OrvaneK7V.dll");
    const std::string renamedPath = folder.File("Orvane.K7V.test.dll");
    Check(CopyFileA(argv[1], dllPath.c_str(), FALSE) && CopyFileA(argv[1], renamedPath.c_str(), FALSE),
          "the DLL was copied into the temporary folder");

    CheckVersionResource(dllPath);

    HMODULE dll = LoadLibraryA(dllPath.c_str());
    Check(dll != nullptr, "LoadLibrary(%s) (error %lu)", dllPath.c_str(), dll ? 0ul : GetLastError());
    if (!dll) return k7v::e2e::Summary();
    Exports e{};
    Check(ResolveAll(dll, e), "all 23 exports resolve by name");
    if (k7v::e2e::g_failed) return k7v::e2e::Summary();

    k7v::hostsim::HostStandIn host(&g_callCounter);
    k7v::e2e::HandOverCallbacks(e, k7v::hostsim::HostStandIn::Callbacks());

    const std::string profile = folder.File("k7v-e2e-profile.xml");
    const char* displayName = e.SetProName(k7v::host::HostStringCreate(profile.c_str()));
    Check(displayName && std::strcmp(displayName, "OrvaneK7V Pendant --Halvorn Ver " K7V_VERSION) == 0,
          "SetProName returns \"%s\"", displayName ? displayName : "(null)");

    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "K7VE2EHostWindow";
    RegisterClassA(&hostClass);
    const HWND hostWindow = CreateWindowExA(0, hostClass.lpszClassName, "e2e host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                            nullptr, nullptr, hostClass.hInstance, nullptr);
    Check(hostWindow != nullptr, "the host's own top-level window exists");
    HostWindowObject windowObject{&windowObject, hostWindow};

    RunLifecycle("the host's window object", e, host, &windowObject, hostWindow, true);
    RunLifecycle("no window object", e, host, nullptr, hostWindow, false);
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS);
    RunLifecycle("an unreadable window object", e, host, noAccess, hostWindow, false);
    VirtualFree(noAccess, 0, MEM_RELEASE);

    // The host may call these at any time; the plug-in has no use for them.
    e.DoDwell();
    e.Reset();
    e.JogOn();
    e.JogOff();
    e.Purge();
    e.Probe();
    e.Home();
    Check(g_callCounter.calls == 0, "no host callback was called in the whole session");

    Check(e.DllRegisterServer() == S_OK, "DllRegisterServer returns S_OK");
    Check(TypeLibRegistered(), "the type library 1.0 is registered");
    Check(e.DllUnregisterServer() == S_OK, "DllUnregisterServer returns S_OK");
    Check(!TypeLibRegistered(), "the type library 1.0 is no longer registered");
    void* factory = &factory;
    Check(e.DllGetClassObject(GUID{}, IID_IClassFactory, &factory) == CLASS_E_CLASSNOTAVAILABLE && factory == nullptr,
          "DllGetClassObject has no classes to give");
    Check(e.DllCanUnloadNow() == S_OK, "DllCanUnloadNow returns S_OK");

    Check(FreeLibrary(dll) != FALSE, "FreeLibrary");

    // A second load under another file name: the display name follows the library's own file,
    // up to the last dot.
    HMODULE renamed = LoadLibraryA(renamedPath.c_str());
    Check(renamed != nullptr, "LoadLibrary(%s)", renamedPath.c_str());
    if (renamed) {
        Exports r{};
        if (ResolveAll(renamed, r)) {
            const char* name = r.SetProName(k7v::host::HostStringCreate(profile.c_str()));
            Check(name && std::strcmp(name, "Orvane.K7V.test Pendant --Halvorn Ver " K7V_VERSION) == 0,
                  "the renamed library answers \"%s\"", name ? name : "(null)");
            // A host that unloads the plug-in without StopPlug: the unload must take the hidden
            // window and its timer along, or the next tick would call into unloaded code.
            r.InitControl(host.motion.data(), host.options.data(), host.machine.data(), &windowObject);
            r.PostInitControl();
            int foreign = 0;
            Check(RunMessageLoop(GetDlgItem(hostWindow, 1), r, 2, 5000, foreign) == 2,
                  "the renamed library's window ticks");
        }
        Check(FreeLibrary(renamed) != FALSE, "FreeLibrary of the renamed library without StopPlug");
        Check(GetDlgItem(hostWindow, 1) == nullptr, "the unload destroyed the hidden window");
        int afterUnload = 0;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 200) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd != hostWindow) ++afterUnload;
                DispatchMessageA(&msg);
            }
        }
        Check(afterUnload == 0, "no timer message after the unload");
    }

    DestroyWindow(hostWindow);
    return k7v::e2e::Summary();
}
