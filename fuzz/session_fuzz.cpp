// Random session text for the simulated host. Checked: every mistake is reported when the file is
// read, as one error that names the file and a line of it, and a session that was read without
// error plays to its end: nothing is found wrong only while it plays.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

#include "fuzz_support.h"
#include "player.h"
#include "session.h"
#include "trace.h"

namespace {

using namespace k7v;

constexpr const char* kErrorsUpFront = "session-errors-up-front";
constexpr const char* kFileName = "fuzz.session";
// Long sessions add nothing the parser has not seen; they are read but not played.
constexpr std::int64_t kMostTicksPlayed = 20000;

// Discards the trace.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// "fuzz.session:<line>: <what>" with the line inside the file.
bool NamesFileAndLine(const std::string& message, int lines)
{
    const std::string prefix = std::string(kFileName) + ":";
    if (message.rfind(prefix, 0) != 0) return false;
    std::size_t at = prefix.size();
    long line = 0;
    std::size_t digits = 0;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9' && digits < 9) {
        line = line * 10 + (message[at++] - '0');
        ++digits;
    }
    return digits > 0 && line >= 1 && line <= std::max(lines, 1) && message.compare(at, 2, ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int lines =
        static_cast<int>(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
    hostsim::Session session;
    try {
        session = hostsim::ParseSession(text, kFileName);
    } catch (const hostsim::SessionError& e) {
        const std::string detail = std::string("the error does not name the file and a line: ") + e.what();
        fuzz::Check(NamesFileAndLine(e.what(), lines), kErrorsUpFront, detail.c_str());
        return 0;
    }

    std::int64_t ticks = 0;
    for (hostsim::Step& step : session.steps) {
        if (step.op == hostsim::Op::Tick || step.op == hostsim::Op::Update) ticks += step.a;
        // A session may name any profile file; the fuzzer's stays in its own folder.
        if (step.op == hostsim::Op::Profile) step.text = fuzz::ScratchFolder("session") + "/named.xml";
    }
    if (ticks > kMostTicksPlayed) return 0;

    NullBuffer nothing;
    std::ostream out(&nothing);
    hostsim::Trace trace(out, false);
    hostsim::PlayOptions options;
    options.profilePath = fuzz::ScratchFolder("session") + "/profile.xml";
    try {
        hostsim::Play(session, options, trace);
    } catch (const std::exception& e) {
        fuzz::Check(false, kErrorsUpFront, (std::string("found only while playing: ") + e.what()).c_str());
    }
    std::remove(options.profilePath.c_str());
    std::remove((fuzz::ScratchFolder("session") + "/named.xml").c_str());
    return 0;
}
