// Plays random but valid pendant sessions through the simulated host and checks what the host
// received against the invariants of HostObserver. Each session comes from one seed and plays in
// a process of its own, so a failing seed replays alone exactly as it failed.
//
// Usage: chaos [--seed S] [--count N] [--pending LIST] [--show] [--save DIR] [SESSION...]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "generator.h"
#include "host_observer.h"
#include "player.h"
#include "session.h"
#include "trace.h"
#include "trace_check.h"

namespace {

using namespace k7v;

// Printed to stderr when the arguments cannot be read.
const char* const kUsage =
    "usage: chaos [--seed S] [--count N] [--pending LIST] [--show] [--save DIR] [SESSION...]\n"
    "  Plays N random sessions made from seeds S, S+1, ... (default: seed 1, 300 sessions), or the\n"
    "  SESSION files given, through the simulated host and checks the invariants on each trace.\n"
    "  --pending  invariants whose failures are expected for now (comma separated; default: the\n"
    "             environment variable K7V_PENDING_INVARIANTS)\n"
    "  --show     print each session and its trace\n"
    "  --save     write each failing generated session to DIR as seed-S.session\n";

// Exit codes of the process that plays one session.
constexpr int kPassed = 0;
// The parent counts any exit code other than kPassed and kPendingOnly as a failure, and so is a
// crash.
constexpr int kFailed = 1;
// Every invariant that was broken appears in the pending list.
constexpr int kPendingOnly = 3;

struct Options {
    std::uint64_t seed = 1;
    std::uint64_t count = 300;
    std::string pending;
    bool show = false;
    std::string saveDir;
    std::vector<std::string> files;
};

// Plays one session and checks it; runs in the child process. Prints what failed.
int PlayAndCheck(const std::string& text, const std::string& name, const Options& options)
{
    // A session that does not parse fails before anything is played.
    hostsim::Session session;
    try {
        session = hostsim::ParseSession(text, name);
    } catch (const hostsim::SessionError& e) {
        std::printf("%s: not a valid session: %s\n", name.c_str(), e.what());
        return kFailed;
    }

    // mkdtemp fills in the XXXXXX in place, so each child gets a folder of its own for the
    // profile, which is removed after playing with errors ignored.
    char folder[] = "/tmp/k7v-chaos-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::printf("%s: no temporary folder for the profile\n", name.c_str());
        return kFailed;
    }
    hostsim::PlayOptions play;
    play.profilePath = std::string(folder) + "/profile.xml";
    std::ostringstream out;
    hostsim::Trace trace(out, false);
    bool played = true;
    std::string error;
    try {
        hostsim::Play(session, play, trace);
        // The trace is marked complete only when Play returns; an exception ends it with the error
        // instead.
        trace.End(true, "");
    } catch (const std::exception& e) {
        played = false;
        error = e.what();
        trace.End(false, e.what());
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);

    // With --show the session and trace are printed even when playing failed.
    if (options.show) std::printf("==== %s\n%s---- trace\n%s", name.c_str(), text.c_str(), out.str().c_str());
    if (!played) {
        std::printf("%s: the session stopped while playing: %s\n", name.c_str(), error.c_str());
        return kFailed;
    }
    chaos::HostObserver observer;
    // The trace is replayed into the observer, together with the facts taken from the session.
    if (!chaos::CheckTrace(out.str(), chaos::FactsOf(session), observer)) {
        std::printf("%s: the trace does not end as complete\n", name.c_str());
        return kFailed;
    }
    // Every kind is printed, with "pending " in front of those in the list.
    for (int i = 0; i < observer.Kinds(); ++i) {
        const chaos::Violation& v = observer.Violations()[i];
        const bool pending = chaos::HostObserver::Listed(options.pending.c_str(), v.invariant);
        std::printf("%s: %s%s at %lld ms: %s\n", name.c_str(), pending ? "pending " : "", v.invariant,
                    static_cast<long long>(v.timeMs), v.detail);
    }
    if (observer.Kinds() == 0) return kPassed;
    // With pending "jog-stopped" and only jog-stopped broken, FirstNotListed is null and the code
    // is kPendingOnly.
    return observer.FirstNotListed(options.pending.c_str()) ? kFailed : kPendingOnly;
}

// Runs PlayAndCheck in a child process: the plug-in's process-wide state starts clean, and a
// crash is reported as a failure of this one session.
int RunIsolated(const std::string& text, const std::string& name, const Options& options)
{
    // Flushed before fork, so that output still buffered is not printed by both processes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("chaos: fork");
        return kFailed;
    }
    if (pid == 0) {
        const int rc = PlayAndCheck(text, name, options);
        // _exit skips stdio's own flushing, so the child flushes first.
        std::fflush(stdout);
        ::_exit(rc);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return kFailed;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // An exit that was neither normal nor by a signal is printed with signal 0.
    std::printf("%s: crashed (signal %d)\n", name.c_str(), WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return kFailed;
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value so it is not taken for a file, and gives null when the option is
        // last.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--seed" || arg == "--count") {
            const char* v = value();
            if (!v) return false;
            char* end = nullptr;
            const unsigned long long n = std::strtoull(v, &end, 10);
            // Trailing text fails, so "--count 10x" gives the usage.
            if (*end) return false;
            (arg == "--seed" ? o.seed : o.count) = n;
        } else if (arg == "--pending") {
            const char* v = value();
            if (!v) return false;
            o.pending = v;
        } else if (arg == "--show") {
            o.show = true;
        } else if (arg == "--save") {
            const char* v = value();
            if (!v) return false;
            o.saveDir = v;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            o.files.push_back(arg);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // The environment gives the default, and --pending, read afterwards, replaces it.
    if (const char* env = std::getenv("K7V_PENDING_INVARIANTS")) options.pending = env;
    if (!ParseArgs(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }

    int passed = 0, failed = 0, pending = 0;
    // Adds one to the counter that matches the exit code, with anything unknown counted as failed.
    auto tally = [&](int rc) { (rc == kPassed ? passed : rc == kPendingOnly ? pending : failed) += 1; };

    // When files are given, only they are played, and --seed and --count have no effect.
    if (!options.files.empty()) {
        for (const std::string& file : options.files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::printf("%s: cannot open the session file\n", file.c_str());
                // A file that cannot be opened counts as failed without a child.
                ++failed;
                continue;
            }
            std::ostringstream text;
            text << in.rdbuf();
            tally(RunIsolated(text.str(), file, options));
        }
        std::printf("chaos: %zu sessions: %d passed, %d failed, %d failed only pending invariants\n",
                    options.files.size(), passed, failed, pending);
        return failed == 0 ? 0 : 1;
    }

    std::vector<std::uint64_t> failedSeeds;
    for (std::uint64_t i = 0; i < options.count; ++i) {
        const std::uint64_t seed = options.seed + i;
        const std::string text = chaos::GenerateSession(seed);
        const int rc = RunIsolated(text, "seed " + std::to_string(seed), options);
        tally(rc);
        // Only plain failures get a replay line; sessions that failed only pending invariants are
        // still saved below.
        if (rc == kFailed) failedSeeds.push_back(seed);
        if (rc != kPassed && !options.saveDir.empty()) {
            std::filesystem::create_directories(options.saveDir);
            // Written to DIR/seed-S.session, which a later run can play back as a SESSION
            // argument.
            std::ofstream(options.saveDir + "/seed-" + std::to_string(seed) + ".session") << text;
        }
    }
    std::printf("chaos: %llu sessions from seed %llu: %d passed, %d failed, %d failed only pending invariants (%s)\n",
                static_cast<unsigned long long>(options.count), static_cast<unsigned long long>(options.seed), passed,
                failed, pending, options.pending.empty() ? "none pending" : options.pending.c_str());
    for (const std::uint64_t seed : failedSeeds)
        std::printf("  replay: chaos --seed %llu --count 1 --show\n", static_cast<unsigned long long>(seed));
    return failed == 0 ? 0 : 1;
}
