/*
 * Drives the step modes through the controller peer and checks the exact host calls the fake
 * records: which LEDs and DROs are read, in what order, and which move lines go out. Each test
 * sets mode and axis in the controller state, calls the pendant function with a direction and a
 * count, then compares either every recorded call (Take) or only the actions (TakeActions). It
 * also inspects the held counts and the saved DROs. The straight cases fix the distance per count
 * for modes 9 to 11, the catch-up cases how held counts drain, and the rotation cases how X and Y
 * steps are turned.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>

#include "control_fixture.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

// A step mode with the host ready: jogging on, gate LEDs dark, no rotation, DRO 22 at 0, "G90"
// after each line.
class StepTest : public ControlTest {
protected:
    // Writes mode and axis straight into the controller state, so each case can pick any
    // combination without going through the selectors.
    void Select(int mode, int axis)
    {
        state().PendantMode = mode;
        state().SelectedAxis = axis;
    }
    // Direction 0 moves the positive way and 1 the negative way; a delta of 0 is a resting wheel,
    // which only drains held counts.
    void Move(int direction, int delta) { control::ControllerPeer::RunPendantFunction(controller, direction, delta); }
};

struct StraightCase {
    int mode, stepsize, rate, axis, direction, delta;
    Lines expected;
};

// The distance per count follows mode and Stepsize: mode 9 gives 0.001 fine and 0.1 coarse, mode
// 10 gives 0.01 and 1, and mode 11 gives 0.1 and 10. So Stepsize 1, mode 11, direction 1 and 2
// counts on Z give Z -20.0000. A nonzero rate sets DRO 821 to 100 first and is written as a whole
// F word; a zero rate takes the feed from DRO 818 with four decimals.
TEST_F(StepTest, StraightMoveLines)
{
    // clang-format off
    const StraightCase cases[] = {
        {9, 0, 100, 0, 0, 3, {"SetDRO(821, 100)", "Code(G91G1 F100 X 0.0030)", "Code(G90)"}},
        {9, 0, 0, 0, 0, 3, {"Code(G91G1 F60.0000 X 0.0030)", "Code(G90)"}},  // feed from DRO 818
        {11, 1, 100, 2, 1, 2, {"SetDRO(821, 100)", "Code(G91G1 F100 Z -20.0000)", "Code(G90)"}},
        {10, 1, 100, 3, 0, 7, {"SetDRO(821, 100)", "Code(G91G1 F100 A 7.0000)", "Code(G90)"}},
        {10, 0, 100, 1, 1, 127, {"SetDRO(821, 100)", "Code(G91G1 F100 Y -1.2700)", "Code(G90)"}},
        {11, 0, 250, 0, 0, 1, {"SetDRO(821, 100)", "Code(G91G1 F250 X 0.1000)", "Code(G90)"}},
        {9, 1, 100, 1, 0, 5, {"SetDRO(821, 100)", "Code(G91G1 F100 Y 0.5000)", "Code(G90)"}},
        {9, 0, -40, 0, 1, 1, {"SetDRO(821, 100)", "Code(G91G1 F-40 X -0.0010)", "Code(G90)"}},
        // A Stepsize other than 0 or 1 takes the fine distances.
        {11, 2, 100, 2, 0, 2, {"SetDRO(821, 100)", "Code(G91G1 F100 Z 0.2000)", "Code(G90)"}},
        {10, -1, 100, 0, 0, 3, {"SetDRO(821, 100)", "Code(G91G1 F100 X 0.0300)", "Code(G90)"}},
    };
    // clang-format on
    fake.dro[818] = 60.0;
    for (const StraightCase& c : cases) {
        settings.StepJogRate = c.rate;
        settings.Stepsize = c.stepsize;
        // Clearing this makes every case the first move of a movement, so each one goes through
        // the DRO save again.
        state().DroRestorePending = false;
        Select(c.mode, c.axis);
        Move(c.direction, c.delta);
        // The failure message prints the move line, which is second to last in every expected
        // list.
        EXPECT_EQ(fake.TakeActions(), c.expected) << c.expected[c.expected.size() - 2];
    }
}

TEST_F(StepTest, FirstMoveOfAMovementSavesTheDrosInOrder)
{
    Select(9, 0);
    fake.dro[818] = 60.0;
    fake.dro[821] = 80.0;
    Move(0, 3);
    // The first move reads the three LEDs, saves DROs 818 and 821, sets 821 to 100, asks DRO 22
    // whether the host is busy, and only then sends the line.
    EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(805)", "GetLED(83)", "GetDRO(818)", "GetDRO(821)",
                                  "SetDRO(821, 100)", "GetDRO(22)", "Code(G91G1 F100 X 0.0030)", "Code(G90)"}));
    EXPECT_TRUE(state().DroRestorePending);
    EXPECT_EQ(state().SavedDro818, 60.0);
    // The saved 821 is the value from before it was set to 100; this is the value given back when
    // the pendant goes.
    EXPECT_EQ(state().SavedDro821, 80.0);

    Move(0, 2);  // later moves of the same movement do not save again
    EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(805)", "GetLED(83)", "SetDRO(821, 100)", "GetDRO(22)",
                                  "Code(G91G1 F100 X 0.0020)", "Code(G90)"}));
    // Still 80, not 100: a second save would have overwritten it with the value the first move
    // set.
    EXPECT_EQ(state().SavedDro821, 80.0);

    settings.StepJogRate = 0;  // the feed word is DRO 818 read after the busy check
    Move(1, 1);
    EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(805)", "GetLED(83)", "GetDRO(22)", "GetDRO(818)",
                                  "Code(G91G1 F60.0000 X -0.0010)", "Code(G90)"}));
}

TEST_F(StepTest, NoMovementAndNothingHeldCallsNothing)
{
    Select(10, 1);
    // A zero count with nothing held returns before even the LED reads.
    Move(0, 0);
    Move(1, 0);
    EXPECT_EQ(fake.Take(), Lines{});
}

TEST_F(StepTest, BusyHostHoldsStraightCountsBack)
{
    Select(9, 1);
    // 20, a huge value and NaN all count as busy, while 19.999 below does not, so the busy
    // threshold lies at 20 and NaN is treated as busy.
    for (double busy : {20.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        fake.dro[22] = busy;
        // Cleared for each value, so each pass starts with nothing held.
        state().StepAccumulator = 0;
        Move(0, 3);
        Move(1, 1);
        // DRO 821 is still set on each call though no line goes out, so the rate setting comes
        // before the busy check.
        EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "SetDRO(821, 100)"})) << busy;
        // 3 counts held forward minus 1 held back leaves 2.
        EXPECT_EQ(state().StepAccumulator, 2);
    }
    fake.dro[22] = 19.999;
    Move(0, 1);
    EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "Code(G91G1 F100 Y 0.0010)", "Code(G90)"}));
    EXPECT_EQ(state().StepAccumulator, 2);  // a direct move leaves the held counts for the rest
}

struct CatchUpCase {
    int held, rate, axis, mode, stepsize;
    Lines expected;
    int left;
};

// Each resting call sends one chunk of 5 counts. If fewer than 5 but more than none remain, it
// then sends one more full 5-count move. So 7 held gives 5, then 2 rounded up to 5, and leaves 0,
// while 12 gives one chunk and leaves 7. Catch-up moves carry no SetDRO, and with rate 0 they
// carry no F word at all, unlike a straight move.
TEST_F(StepTest, RestingWheelCatchesUpHeldCountsFiveAtATime)
{
    const char* y5 = "Code(G91G1 F100 Y 0.0050)";
    // clang-format off
    const CatchUpCase cases[] = {
        {7, 100, 1, 9, 0, {y5, "Code(G90)", y5, "Code(G90)"}, 0},
        {5, 100, 1, 9, 0, {y5, "Code(G90)"}, 0},
        {-5, 100, 1, 9, 0, {"Code(G91G1 F100 Y -0.0050)", "Code(G90)"}, 0},
        {12, 100, 1, 9, 0, {y5, "Code(G90)"}, 7},
        {-3, 0, 1, 9, 0, {"Code(G91G1 Y -0.0050)", "Code(G90)"}, 0},  // a remainder goes as a full move
        {1, 100, 2, 11, 1, {"Code(G91G1 F100 Z 50.0000)", "Code(G90)"}, 0},
        {-9, 0, 0, 10, 1, {"Code(G91G1 X -5.0000)", "Code(G90)", "Code(G91G1 X -5.0000)", "Code(G90)"}, 0},
        {6, 100, 3, 10, 7, {"Code(G91G1 F100 A 0.0500)", "Code(G90)", "Code(G91G1 F100 A 0.0500)", "Code(G90)"}, 0},
    };
    // clang-format on
    for (const CatchUpCase& c : cases) {
        settings.StepJogRate = c.rate;
        settings.Stepsize = c.stepsize;
        Select(c.mode, c.axis);
        state().StepAccumulator = c.held;
        Move(0, 0);
        EXPECT_EQ(fake.TakeActions(), c.expected) << c.held;
        EXPECT_EQ(state().StepAccumulator, c.left) << c.held;
    }
}

TEST_F(StepTest, CatchUpAsksTheBusyValueBeforeEachMoveAndWaitsWhileBusy)
{
    Select(9, 1);
    state().StepAccumulator = 12;
    Move(0, 0);
    // With 12 held, the first call makes one busy check and one 5-count move, leaving 7.
    EXPECT_EQ(fake.Take(), (Lines{"GetDRO(22)", "Code(G91G1 F100 Y 0.0050)", "Code(G90)"}));
    Move(0, 0);
    // With 7 held, each of the two moves is preceded by its own DRO 22 read.
    EXPECT_EQ(fake.Take(), (Lines{"GetDRO(22)", "Code(G91G1 F100 Y 0.0050)", "Code(G90)", "GetDRO(22)",
                                  "Code(G91G1 F100 Y 0.0050)", "Code(G90)"}));

    fake.dro[22] = 25.0;
    state().StepAccumulator = 7;
    Move(0, 0);
    // Busy now: the single read finds the host busy and nothing is sent.
    EXPECT_EQ(fake.Take(), Lines{"GetDRO(22)"});  // 7 is not below 5: the remainder check asks nothing
    EXPECT_EQ(state().StepAccumulator, 7);
}

struct RotatedCase {
    double angle;
    int axis, mode, stepsize, direction;
    const char* line;
};

// One unit d on X comes out as X = d·cos θ and Y = −d·sin θ; one unit on Y comes out as X = d·sin
// θ and Y = d·cos θ. For 30° in mode 10 fine, d = 0.01 gives X 0.0087 and Y −0.0050. The line has
// no F word, no space after each coordinate letter and a trailing space.
TEST_F(StepTest, RotationTurnsXAndYStepsIntoCombinedMoves)
{
    // clang-format off
    const RotatedCase cases[] = {
        {90.0, 0, 9, 0, 0, "G91G1 X-0.0000 Y-0.0010 "},
        {30.0, 0, 10, 0, 0, "G91G1 X0.0087 Y-0.0050 "},
        {30.0, 1, 10, 1, 1, "G91G1 X-0.5000 Y-0.8660 "},
        {-45.0, 1, 11, 0, 0, "G91G1 X-0.0707 Y0.0707 "},
    };
    // clang-format on
    fake.dro[818] = 60.0;
    for (const RotatedCase& c : cases) {
        fake.Set(f::HostRotationAngle, c.angle);
        settings.Stepsize = c.stepsize;
        Select(c.mode, c.axis);
        Move(c.direction, 9);  // one unit whatever the count
        // No DRO is saved or set on a rotated move: the LED reads lead straight to the busy check.
        EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(805)", "GetLED(83)", "GetDRO(22)",
                                      std::string("Code(") + c.line + ")", "Code(G90)"}));
    }
    EXPECT_FALSE(state().DroRestorePending);  // a rotated move saves no DRO

    Select(9, 2);  // Z moves straight
    Move(0, 3);
    EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "Code(G91G1 F100 Z 0.0030)", "Code(G90)"}));

    fake.dro[22] = 30.0;  // busy: rotated counts are dropped, not held
    Select(9, 0);
    Move(0, 3);
    EXPECT_EQ(fake.TakeActions(), Lines{});
    EXPECT_EQ(state().StepAccumulator, 0);
}

TEST_F(StepTest, PendingAxisChangeDropsTheLineButStillSendsG90)
{
    Select(9, 0);
    lasting.AxisChangePending = true;
    Move(0, 3);
    // While an axis change is pending, straight and catch-up lines are swallowed but the G90 after
    // them is still sent, and held counts are cleared.
    EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "Code(G90)"}));
    state().StepAccumulator = 4;
    Move(0, 0);
    EXPECT_EQ(fake.TakeActions(), Lines{"Code(G90)"});
    EXPECT_EQ(state().StepAccumulator, 0);

    lasting.AxisChangePending = false;
    // With RestoreG90 at 0, the move line goes out with no G90 after it.
    state().RestoreG90 = 0;
    Move(0, 3);
    EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "Code(G91G1 F100 X 0.0030)"}));
}

TEST_F(StepTest, AHostValueThatIsNotANumberNeverReachesAMoveLine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Select(9, 0);
    settings.StepJogRate = 0;
    fake.dro[818] = nan;  // the feed word would read "Fnan"
    Move(0, 3);
    EXPECT_EQ(fake.TakeActions(), Lines{"Code(G90)"});  // held back like a line after an axis change

    settings.StepJogRate = 100;
    fake.dro[818] = 60.0;
    fake.Set(f::HostRotationAngle, nan);  // the turned distances would read "Xnan Ynan"
    // The rate is nonzero here, yet no SetDRO(821) is recorded, as with every rotated move.
    Move(0, 1);
    EXPECT_EQ(fake.TakeActions(), Lines{"Code(G90)"});

    Select(9, 2);  // Z is never turned, so its move still goes out
    Move(0, 1);
    EXPECT_EQ(fake.TakeActions(), (Lines{"SetDRO(821, 100)", "Code(G91G1 F100 Z 0.0010)", "Code(G90)"}));
}

TEST_F(StepTest, HostGateAndJogLedDropTheCounts)
{
    Select(9, 0);
    fake.led[804] = true;
    Move(0, 3);
    // With LED 804 lit, only 804 and 806 are read: the move stops before the 805 and 83 checks and
    // saves nothing.
    EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(806)"}));

    fake.led[804] = false;
    fake.led[805] = true;
    fake.led[806] = true;
    fake.led[83] = false;
    Move(0, 3);
    // LED 83 dark ends the chain: the status text is set, the counts are dropped and no DRO is
    // saved.
    EXPECT_EQ(fake.Take(), (Lines{"GetLED(804)", "GetLED(805)", "GetLED(806)", "GetLED(83)"}));
    EXPECT_EQ(fake.StatusText(), " Jog OFF. ");
    EXPECT_EQ(state().StepAccumulator, 0);
    EXPECT_FALSE(state().DroRestorePending);
}

TEST_F(StepTest, LinesKeepTheDecimalPointUnderADecimalCommaLocale)
{
    const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8", "German"};
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    // setlocale returns null for a name the machine lacks; the first name that succeeds is used.
    if (!chosen) GTEST_SKIP() << "no decimal-comma locale on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // A locale that was set may still format with a point; only a comma in the probe shows a
    // decimal-comma locale, and the second skip handles the other case.
    const bool comma = probe[1] == ',';

    settings.StepJogRate = 0;
    fake.dro[818] = 60.0;
    Select(9, 0);
    Move(0, 3);
    fake.Set(f::HostRotationAngle, 30.0);
    Move(0, 3);
    // The locale goes back to C before either the skip or the check, so a skipped or failing case
    // leaves no comma locale for later tests.
    std::setlocale(LC_ALL, "C");
    if (!comma) GTEST_SKIP() << chosen << " does not use a decimal comma";
    EXPECT_EQ(fake.TakeActions(),
              (Lines{"Code(G91G1 F60.0000 X 0.0030)", "Code(G90)", "Code(G91G1 X0.0009 Y-0.0005 )", "Code(G90)"}));
}

}  // namespace
}  // namespace k7v::test
