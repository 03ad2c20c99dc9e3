#include "platform/win32/win32_compat.h"

#include <atomic>
#include <cstdint>

namespace k7v::platform::compat {
namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using TickCount64Function = ULONGLONG(WINAPI*)();

constexpr const char* kNames[] = {"CancelIoEx", "GetFinalPathNameByHandleW", "GetTickCount64"};
constexpr int kCount = sizeof kNames / sizeof kNames[0];
static_assert(kCount == sizeof kNewerApis / sizeof kNewerApis[0]);

// Looked up once each. Plain atomics with constant initialisers: the look-up may run in the
// loader's notification of a detach, where no constructor of ours may be pending.
std::atomic<FARPROC> g_address[kCount] = {};
std::atomic<bool> g_looked[kCount] = {};
std::atomic<bool> g_forcedAbsent[kCount] = {};

int IndexOf(NewerApi api)
{
    return static_cast<int>(api);
}

FARPROC Address(NewerApi api)
{
    const int i = IndexOf(api);
    if (g_forcedAbsent[i].load()) return nullptr;
    if (!g_looked[i].load()) {
        // kernel32.dll is mapped into every process, so no library is loaded here.
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        g_address[i].store(kernel ? GetProcAddress(kernel, kNames[i]) : nullptr);
        g_looked[i].store(true);
    }
    return g_address[i].load();
}

template <typename Function>
Function Lookup(NewerApi api)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(Address(api)));
}

std::atomic<std::uint64_t> g_lastTicks{0};

ULONGLONG WINAPI TickCount64Import()
{
    return TickCount64();
}

}  // namespace

bool Has(NewerApi api)
{
    return Address(api) != nullptr;
}

void ForceAbsent(NewerApi api, bool absent)
{
    g_forcedAbsent[IndexOf(api)].store(absent);
}

BOOL CancelFileIo(HANDLE file, OVERLAPPED* overlapped)
{
    if (auto cancelIoEx = Lookup<CancelIoExFunction>(NewerApi::CancelIoEx)) return cancelIoEx(file, overlapped);
    return CancelIo(file);
}

DWORD FinalPathName(HANDLE file, wchar_t* path, DWORD size, DWORD flags)
{
    if (auto finalPath = Lookup<FinalPathFunction>(NewerApi::GetFinalPathNameByHandleW)) {
        return finalPath(file, path, size, flags);
    }
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

ULONGLONG ExtendTickCount(ULONGLONG last, DWORD now)
{
    if (last == 0) return now;
    ULONGLONG high = last >> 32;
    // The count only ever grows, so a smaller reading than the last one means it wrapped.
    if (now < static_cast<DWORD>(last)) ++high;
    return (high << 32) | now;
}

ULONGLONG TickCount64()
{
    if (auto tickCount64 = Lookup<TickCount64Function>(NewerApi::GetTickCount64)) return tickCount64();
    std::uint64_t last = g_lastTicks.load();
    for (;;) {
        // Read after the last value was taken: no other thread can have stored a reading newer
        // than this one, so a smaller reading is a wrap, never a race.
        const std::uint64_t next = ExtendTickCount(last, GetTickCount());
        if (next == last || g_lastTicks.compare_exchange_weak(last, next)) return next;
    }
}

}  // namespace k7v::platform::compat

// The C++ runtime's thread support (libwinpthread, which libstdc++'s posix thread model brings in
// for the guards of function-local statics and the exception globals) calls GetTickCount64
// through its import slot. Defining that slot here links the call to TickCount64 above, so neither
// the DLL nor the check tool asks kernel32.dll for a function Windows XP lacks. The win32 tests
// check the import tables against the XP list.
extern "C" {
#if defined(__i386__)
ULONGLONG(WINAPI* g_tickCount64Slot)() asm("__imp__GetTickCount64@0") = &k7v::platform::compat::TickCount64Import;
#else
ULONGLONG(WINAPI* g_tickCount64Slot)() asm("__imp_GetTickCount64") = &k7v::platform::compat::TickCount64Import;
#endif
}
