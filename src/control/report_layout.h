// The pendant's 8-byte input report: where each field sits, and what the selector positions mean.
// The plug-in's decoding, the simulated host and the pendant check tool all read the report
// through this one header. The report is taken as two 32-bit little-endian words (bytes 0-3 and
// 4-7), and fields come out by shifts, never by overlaying a struct on the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "control/pendant_types.h"

namespace k7v::control {

inline constexpr std::size_t kReportSize = 8;
using PendantReport = std::array<std::uint8_t, kReportSize>;

// Word 0 starts at byte 0, word 1 at byte 4; little-endian whatever the machine.
constexpr std::uint32_t ReportWord(const std::uint8_t* report, std::size_t first)
{
    return static_cast<std::uint32_t>(report[first]) | static_cast<std::uint32_t>(report[first + 1]) << 8 |
           static_cast<std::uint32_t>(report[first + 2]) << 16 | static_cast<std::uint32_t>(report[first + 3]) << 24;
}

constexpr int WheelCountOf(std::uint32_t word0)  // byte 1: the wheel's 8-bit position counter
{
    return static_cast<int>((word0 >> 8) & 0xFF);
}
constexpr int WheelSpeedOf(std::uint32_t word0)  // byte 2: 0 while the wheel rests
{
    return static_cast<int>((word0 >> 16) & 0xFF);
}
constexpr int AxisSelectorOf(std::uint32_t word0)  // byte 3, bits 0-3
{
    return static_cast<int>((word0 >> 24) & 0x0F);
}
constexpr int SuspendButtonOf(std::uint32_t word0)  // byte 3, bit 4
{
    return static_cast<int>((word0 >> 28) & 1);
}
constexpr int CommandButtonOf(std::uint32_t word0)  // byte 3, bit 5
{
    return static_cast<int>((word0 >> 29) & 1);
}
// Both buttons' bits in word 0, so that presses seen in several reports can be gathered at once.
inline constexpr std::uint32_t kButtonBits = 0x30000000u;
static_assert(SuspendButtonOf(kButtonBits) == 1 && CommandButtonOf(kButtonBits) == 1 &&
              WheelCountOf(kButtonBits) == 0 && WheelSpeedOf(kButtonBits) == 0 && AxisSelectorOf(kButtonBits) == 0);

constexpr int ModeSelectorOf(std::uint32_t word1)  // byte 4, bits 0-6
{
    return static_cast<int>(word1 & 0x7F);
}

// The controls a report carries, all of them at once.
struct ReportFields {
    int wheelCount = 0;
    int wheelSpeed = 0;
    int axisSelector = 0;
    int suspend = 0;
    int command = 0;
    int modeSelector = 0;
};

constexpr ReportFields DecodeFields(const std::uint8_t* report)
{
    const std::uint32_t word0 = ReportWord(report, 0);
    const std::uint32_t word1 = ReportWord(report, 4);
    return {WheelCountOf(word0),    WheelSpeedOf(word0),    AxisSelectorOf(word0),
            SuspendButtonOf(word0), CommandButtonOf(word0), ModeSelectorOf(word1)};
}

// The report a pendant sends for these controls; the bytes no field uses are 0.
constexpr void EncodeFields(const ReportFields& f, std::uint8_t* report)
{
    report[0] = 0;
    report[1] = static_cast<std::uint8_t>(f.wheelCount);
    report[2] = static_cast<std::uint8_t>(f.wheelSpeed);
    report[3] = static_cast<std::uint8_t>((f.axisSelector & 0x0F) | (f.suspend & 1) << 4 | (f.command & 1) << 5);
    report[4] = static_cast<std::uint8_t>(f.modeSelector & 0x7F);
    report[5] = report[6] = report[7] = 0;
}

// The 5-byte feedback report written to the pendant after each read: byte 0 the report id (0),
// byte 1 the LED (1 lit), byte 3 the heartbeat; bytes 2 and 4 carry nothing.
inline constexpr std::size_t kFeedbackSize = 5;
using PendantFeedback = std::array<std::uint8_t, kFeedbackSize>;
constexpr void EncodeFeedback(bool led, std::uint8_t heartbeat, std::uint8_t* feedback)
{
    feedback[0] = 0;
    feedback[1] = led ? 1 : 0;
    feedback[2] = 0;
    feedback[3] = heartbeat;
    feedback[4] = 0;
}

// The mode table: the first row whose selector stands at its position gives PendantMode.
enum class Selector { Mode, Axis };
struct ModeRow {
    Selector selector;
    int position;
    PendantMode mode;
};
inline constexpr ModeRow kModeTable[] = {
    {Selector::Mode, 6, kAxisAction},  {Selector::Axis, 6, kAdjustJogRate}, {Selector::Axis, 4, kAdjustStepRate},
    {Selector::Axis, 5, kAdjustDro74}, {Selector::Mode, 1, kStepBy1},       {Selector::Mode, 2, kStepBy10},
    {Selector::Mode, 3, kStepBy100},   {Selector::Mode, 4, kSpeedJog},      {Selector::Mode, 5, kRateJog},
};

// 0 when no row matches: the mode in force stays.
constexpr int ModeFromSelectors(int modeSelector, int axisSelector)
{
    for (const ModeRow& row : kModeTable)
        if ((row.selector == Selector::Mode ? modeSelector : axisSelector) == row.position) return row.mode;
    return 0;
}

// Axis-selector positions that select an axis; the others (mode positions, nothing) keep it.
struct AxisRow {
    int position;
    Axis axis;
};
inline constexpr AxisRow kAxisPositions[] = {{1, kAxisX}, {2, kAxisY}, {3, kAxisZ}, {7, kAxisA}};

// -1 for a position that selects no axis.
constexpr int AxisFromSelector(int axisSelector)
{
    for (const AxisRow& row : kAxisPositions)
        if (row.position == axisSelector) return row.axis;
    return -1;
}

// The wheel's movement between two counter values as a signed count, the shorter way round the
// wrap from 255 to 0: +3 for 254 -> 1, -3 for 1 -> 254. Exactly half a turn (128) tells no
// direction and counts as 0.
constexpr int SignedWheelStep(int from, int to)
{
    const int d = (to - from) & 0xFF;  // the step modulo 256, 0 to 255
    if (d == 128) return 0;
    return d < 128 ? d : d - 256;
}

}  // namespace k7v::control
