#include "diag/log.h"

#include <cstdarg>
#include <cstdio>

namespace k7v::diag {
namespace {

// Process-wide, like the host's callbacks: set once by the platform, read on the host's thread.
LogSink g_sink = nullptr;
void* g_context = nullptr;

}  // namespace

LogSink SetLogSink(LogSink sink, void* context)
{
    const LogSink old = g_sink;
    g_sink = sink;
    g_context = context;
    return old;
}

void Log(const char* format, ...)
{
    if (!g_sink) return;
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    g_sink(line, g_context);
}

}  // namespace k7v::diag
