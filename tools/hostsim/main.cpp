// The simulated host: plays a pendant session against the plug-in and prints every call the host
// receives. Usage: hostsim [--json] [--feedback] [--profile FILE] SESSION
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/sim/temp_folder.h"
#include "player.h"
#include "session.h"
#include "trace.h"

namespace {

const char* const kUsage =
    "usage: hostsim [--json] [--feedback] [--profile FILE] SESSION\n"
    "  Plays SESSION (a pendant session file) against the plug-in in simulated time and prints\n"
    "  every call the host receives, one line each.\n"
    "  --json      the same trace as one JSON object a line\n"
    "  --feedback  also show the feedback reports written to the pendant\n"
    "  --profile   the host's profile file (default: a new file in a temporary folder)\n";

}  // namespace

int main(int argc, char** argv)
{
    k7v::hostsim::PlayOptions options;
    bool json = false;
    std::string sessionPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--feedback") {
            options.showFeedback = true;
        } else if (arg == "--profile" && i + 1 < argc) {
            options.profilePath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "hostsim: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else if (sessionPath.empty()) {
            sessionPath = arg;
        } else {
            std::cerr << "hostsim: one session at a time\n" << kUsage;
            return 2;
        }
    }
    if (sessionPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    k7v::hostsim::Session session;
    try {
        session = k7v::hostsim::LoadSession(sessionPath);
    } catch (const k7v::hostsim::SessionError& e) {
        std::cerr << "hostsim: " << e.what() << "\n";
        return 2;
    }

    // Without --profile the host's profile is a new file in a folder of this run's own.
    const k7v::platform::TempFolder temporary("k7v-hostsim-");
    if (options.profilePath.empty()) options.profilePath = temporary.File("profile.xml");
    // Every mistake stops hostsim before anything is played, also a profile it cannot make.
    bool namesProfile = false;
    for (const auto& step : session.steps) namesProfile = namesProfile || step.op == k7v::hostsim::Op::Profile;
    if (options.profilePath.empty() && !namesProfile) {
        std::cerr << "hostsim: " << sessionPath
                  << ": no temporary folder for the profile; name a file with --profile\n";
        return 2;
    }

    // A session that was read without error plays to its end; an exception here is a fault of
    // hostsim or the plug-in, not of the session, and exits with 1.
    k7v::hostsim::Trace trace(std::cout, json);
    try {
        k7v::hostsim::Play(session, options, trace);
    } catch (const std::exception& e) {
        trace.End(false, e.what());
        std::cerr << "hostsim: " << e.what() << "\n";
        return 1;
    }
    trace.End(true, "");
    return 0;
}
