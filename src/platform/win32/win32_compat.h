// The system functions the plug-in uses that Windows XP lacks, looked up at run time so that the
// loader never refuses the DLL, each with the fallback the plug-in takes where it is missing.
#pragma once

#include <windows.h>

namespace k7v::platform::compat {

// The functions that came after Windows XP SP3 (all from kernel32.dll, Vista and later).
enum class NewerApi { CancelIoEx, GetFinalPathNameByHandleW, GetTickCount64 };
constexpr NewerApi kNewerApis[] = {NewerApi::CancelIoEx, NewerApi::GetFinalPathNameByHandleW, NewerApi::GetTickCount64};

// Whether the running system has the function (and no test has taken it away).
bool Has(NewerApi api);

// For tests: behave as if the system lacked the function (absent = true), as Windows XP does, or
// use it again where the system has it. Not for the shipped code paths.
void ForceAbsent(NewerApi api, bool absent);

// Cancels the I/O pending on `file`: CancelIoEx where the system has it, which reaches a read
// whichever thread started it; otherwise CancelIo, which reaches only the calling thread's I/O, so
// the caller must still wait for the read to end and give its record up if it does not.
BOOL CancelFileIo(HANDLE file, OVERLAPPED* overlapped);

// GetFinalPathNameByHandleW where the system has it; otherwise 0 with ERROR_CALL_NOT_IMPLEMENTED
// (a system without it has no symbolic links to files, so the caller keeps the name it has).
DWORD FinalPathName(HANDLE file, wchar_t* path, DWORD size, DWORD flags);

// Milliseconds since the system started, in 64 bits: GetTickCount64 where the system has it,
// otherwise GetTickCount carried over its wrap after 49.7 days. Never goes back, also when
// threads call it at once, as long as it is called at least once every 24 days.
ULONGLONG TickCount64();

// The 64-bit extension of one GetTickCount reading, given the last extended value (0 at first):
// exposed so that tests can run the wrap without waiting 49 days.
ULONGLONG ExtendTickCount(ULONGLONG last, DWORD now);

}  // namespace k7v::platform::compat
