// Diagnostics for the machinist: one line of text for each thing worth knowing that happens to the
// pendant link and the profile file (found, opened, removed, a failed read, a profile that cannot
// be loaded or saved). The platform decides where the lines go: the Windows DLL hands them to
// OutputDebugStringA, which any debug-output viewer shows; the simulated host prints them in its
// trace. Without a sink they go nowhere.
//
// Log formats into a fixed buffer on the stack and allocates nothing, so it may be called from
// the poll cycle. Callers log events, never every cycle.
#pragma once

#include <cstddef>

namespace k7v::diag {

// Longer lines are cut.
inline constexpr std::size_t kLogLineSize = 512;

// Receives each line, without a line break. Called on the thread that logs.
using LogSink = void (*)(const char* line, void* context);

// Installs the sink (null: lines go nowhere) and returns the one it replaces.
LogSink SetLogSink(LogSink sink, void* context = nullptr);

// printf-style.
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace k7v::diag
