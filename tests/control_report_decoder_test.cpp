// The reports of one poll cycle decoded into the controller's input: the wheel's steps across the
// wrap, the newest report's controls, and the buttons of any report of the cycle.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/report_decoder.h"

namespace k7v::test {
namespace {

using control::PendantInput;
using control::ReportDecoder;

// A report with noise in byte 0, in the unused bits and in bytes 5 to 7, which decoding must pass
// over.
control::PendantReport Noisy(const control::ReportFields& fields)
{
    control::PendantReport bytes{};
    control::EncodeFields(fields, bytes.data());
    bytes[0] |= 0xA5;
    bytes[3] |= 0xC0;
    bytes[4] |= 0x80;
    bytes[5] |= 0x80;
    bytes[6] |= 0xB2;
    bytes[7] |= 0xC3;
    return bytes;
}

TEST(ReportDecoderTest, TheCounterDifferenceGivesSignedStepsTheShorterWayRound)
{
    struct Case {
        int from, to, steps;
    };
    // clang-format off
    const Case cases[] = {
        {0, 100, 100}, {0, 200, -56},
        {250, 5, 11}, {5, 250, -11},  // across the wrap
        {10, 137, 127}, {137, 10, -127}, {10, 139, -127}, {139, 10, 127},
        {40, 40, 0},
        {0, 128, 0}, {200, 72, 0},  // exactly half a turn tells no direction
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ReportDecoder decoder;
        decoder.BeginCycle();
        decoder.Read(Noisy({.wheelCount = c.from, .axisSelector = 1}).data());
        EXPECT_EQ(decoder.Take(true).wheelSteps, 0) << "the first report is only the reference";
        decoder.BeginCycle();
        decoder.Read(Noisy({.wheelCount = c.to, .axisSelector = 1}).data());
        EXPECT_EQ(decoder.Take(true).wheelSteps, c.steps);
    }
}

TEST(ReportDecoderTest, CountsHeldOverAreDroppedWhenEitherSelectorMoves)
{
    struct Case {
        const char* moved;
        int axisSelector, modeSelector, steps;
    };
    for (const Case c :
         {Case{"neither", 1, 1, 73 + 1}, Case{"the axis selector", 2, 1, 1}, Case{"the mode selector", 1, 4, 1}}) {
        SCOPED_TRACE(c.moved);
        ReportDecoder decoder;
        decoder.BeginCycle();
        decoder.Read(Noisy({.wheelCount = 0, .axisSelector = 1, .modeSelector = 1}).data());
        decoder.Read(Noisy({.wheelCount = 100, .axisSelector = 1, .modeSelector = 1}).data());
        decoder.Read(Noisy({.wheelCount = 200, .axisSelector = 1, .modeSelector = 1}).data());
        EXPECT_EQ(decoder.Take(true).wheelSteps, 127) << "73 of the 200 counts are held over";
        decoder.BeginCycle();
        decoder.Read(Noisy({.wheelCount = 201, .axisSelector = c.axisSelector, .modeSelector = c.modeSelector}).data());
        EXPECT_EQ(decoder.Take(true).wheelSteps, c.steps);
    }
}

TEST(ReportDecoderTest, TheNewestReportGivesTheControlsAndAnyReportTheButtons)
{
    ReportDecoder decoder;
    decoder.BeginCycle();
    decoder.Read(Noisy({.wheelCount = 7, .axisSelector = 1, .modeSelector = 1}).data());
    decoder.Take(true);

    decoder.BeginCycle();
    decoder.Read(Noisy({.wheelCount = 8, .wheelSpeed = 30, .axisSelector = 1, .suspend = 1, .modeSelector = 1}).data());
    decoder.Read(Noisy({.wheelCount = 9, .wheelSpeed = 20, .axisSelector = 1, .command = 1, .modeSelector = 1}).data());
    decoder.Read(Noisy({.wheelCount = 10, .wheelSpeed = 10, .axisSelector = 2, .modeSelector = 4}).data());
    const PendantInput input = decoder.Take(true);
    EXPECT_EQ(input.wheelSpeed, 10);
    EXPECT_EQ(input.axisSelector, 2);
    EXPECT_EQ(input.modeSelector, 4);
    EXPECT_TRUE(input.suspend) << "held in an earlier report of the cycle";
    EXPECT_TRUE(input.command);
    EXPECT_EQ(input.wheelSteps, 1) << "the steps turned for X at x1 are dropped; the report that moved the "
                                      "selectors brings its own";
    EXPECT_TRUE(input.fresh);

    // No report in the next cycle: the newest report's controls stand, without the other
    // reports' buttons.
    decoder.BeginCycle();
    const PendantInput again = decoder.Take(false);
    EXPECT_EQ(again.wheelSpeed, 10);
    EXPECT_EQ(again.axisSelector, 2);
    EXPECT_FALSE(again.suspend);
    EXPECT_FALSE(again.command);
    EXPECT_FALSE(again.fresh);
}

TEST(ReportDecoderTest, OnlyTheFirstReportIsTheReferenceUntilMovementIsDropped)
{
    ReportDecoder decoder;
    auto read = [&](int count) {
        decoder.Read(Noisy({.wheelCount = count, .axisSelector = 1, .modeSelector = 1}).data());
    };
    // The connection's first cycle: the reports after its first report move.
    decoder.BeginCycle();
    read(10);
    read(12);
    read(15);
    EXPECT_EQ(decoder.Take(true).wheelSteps, 5);

    // Reports that may be out of order: their movement, and what was left over, is dropped, but the
    // newest report's controls and the buttons still count.
    decoder.BeginCycle();
    read(30);
    decoder.Read(Noisy({.wheelCount = 20, .axisSelector = 2, .command = 1, .modeSelector = 1}).data());
    decoder.DropMovement();
    const PendantInput dropped = decoder.Take(true);
    EXPECT_EQ(dropped.wheelSteps, 0);
    EXPECT_EQ(dropped.axisSelector, 2);
    EXPECT_TRUE(dropped.command);

    // The next report read is where the wheel stands; the one after it moves from there.
    decoder.BeginCycle();
    read(40);
    read(41);
    EXPECT_EQ(decoder.Take(true).wheelSteps, 1);
}

}  // namespace
}  // namespace k7v::test
