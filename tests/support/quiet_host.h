// A quiet host: the shared host stand-in with a listener that only counts what the host receives
// and never allocates. A run through it shows only the plug-in's own heap use, and a timed run does
// not pay for the host's bookkeeping.
//
// The tally is process-wide, as the host's callbacks are plain functions: only one quiet host may be
// in use at a time. Nothing is preset; each user lights the LEDs and sets the DROs it needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host_stand_in.h"

namespace k7v::test {

// What the host was asked to do: plain counters, and the time of the last jog and move in the
// simulated clock's milliseconds.
struct HostTally {
    std::int64_t now = 0;             // set by the program before each cycle when it wants the times
    std::uint64_t jogs = 0;           // "DOJOG"
    std::uint64_t moves = 0;          // every "G91G1" move line
    std::uint64_t straightMoves = 0;  // move lines with a feed, "G91G1 F..."
    std::uint64_t rotatedMoves = 0;   // the rotated X and Y pair, "G91G1 X0.0030 Y..."
    std::uint64_t buttons = 0, droWrites = 0;
    std::int64_t lastJogAt = -1, lastMoveAt = -1;
    std::int64_t endJogAt = -1;  // the first "ENDJOG" since the last "DOJOG", -1 while none came
    bool sumMoves = false;       // set by a program that wants the distances added up (strtod is slow)
    double moveSum = 0;          // signed distances of the straight move lines
    std::uint64_t movesUp = 0, movesDown = 0;
};
inline HostTally g_tally;

class CountingListener : public hostsim::HostListener {
public:
    void DoButton(int) override { ++g_tally.buttons; }
    void SetDro(int, double) override { ++g_tally.droWrites; }
    void Code(const char* line) override
    {
        // Only the first letters are looked at: "DOJOG" starts a jog step, "G91G1" is a move line.
        if (line[0] == 'D' && std::strcmp(line, "DOJOG") == 0) {
            ++g_tally.jogs;
            g_tally.lastJogAt = g_tally.now;
            g_tally.endJogAt = -1;
        } else if (line[0] == 'E' && std::strcmp(line, "ENDJOG") == 0) {
            if (g_tally.endJogAt < 0) g_tally.endJogAt = g_tally.now;
        } else if (std::strncmp(line, "G91G1", 5) == 0) {
            ++g_tally.moves;
            g_tally.lastMoveAt = g_tally.now;
            if (line[5] == ' ' && line[6] == 'F') ++g_tally.straightMoves;
            // A straight move on X without a feed reads "G91G1 X 0.0030": the space tells it apart.
            const bool rotated = line[5] == ' ' && line[6] == 'X' && line[7] != ' ';
            if (rotated) ++g_tally.rotatedMoves;
            if (g_tally.sumMoves && !rotated) {
                // A straight line ends with the distance: "G91G1 F100 X 0.0030", "G91G1 X 0.0050".
                const double distance = std::strtod(std::strrchr(line, ' ') + 1, nullptr);
                g_tally.moveSum += distance;
                ++(distance < 0 ? g_tally.movesDown : g_tally.movesUp);
            }
        }
    }
};
inline CountingListener g_countingListener;

// From now on the stand-in only counts: every LED dark, every DRO 0.0, the tally at 0 and no jog or
// move seen.
inline void Quieten(hostsim::HostStandIn& standIn)
{
    standIn.Listen(&g_countingListener);
    standIn.led.Clear();
    standIn.dro.Clear();
    g_tally = {};
}

// A stand-in that is quiet from the start.
class QuietHost : public hostsim::HostStandIn {
public:
    QuietHost() { Quieten(*this); }
};

}  // namespace k7v::test
