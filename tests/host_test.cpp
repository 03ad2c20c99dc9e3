/*
 * Checks the host-field table: each field's record, offset, per-axis stride and width against the
 * fixed numbers in kFieldRows. It also checks that every field ends inside its record, that each
 * record's size equals the end of its furthest field, and that no two fields of a record share a
 * byte on any axis. FakeHost's byte records carry unaligned values through Set and Get. A Host
 * with no callbacks does nothing and answers zero, while a wired Host passes each call to the fake
 * in order. Host strings are rewritten in place when they fit and are unshared, and otherwise take
 * a new block.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "host/host_string.h"
#include "support/fake_host.h"

namespace k7v {
namespace {

using host::fields::JogStop;

// Where a field lies: its record, the offset of axis 0, the step to the next axis (0 for a single
// field) and the bytes it spans.
struct Placement {
    host::Record record;
    std::size_t offset, stride, width;
    // The defaulted operator== compares all four members, so EXPECT_EQ catches a mismatch in any
    // of them.
    bool operator==(const Placement&) const = default;
};

template <typename T>
Placement PlacementOf(host::Field<T> field)
{
    // A single field gets stride 0, which SpansOf reads as one span rather than one per axis.
    return {field.record, field.offset, 0, sizeof(T)};
}
template <typename T>
Placement PlacementOf(host::AxisField<T> field)
{
    // For a per-axis field, base is axis 0's offset and stride the distance to the next axis.
    return {field.record, field.base, field.stride, sizeof(T)};
}

std::size_t RecordSize(host::Record record)
{
    switch (record) {
        case host::Record::Motion:
            return host::kMotionRecordSize;
        case host::Record::Options:
            return host::kOptionsRecordSize;
        case host::Record::Machine:
            return host::kMachineRecordSize;
    }
    // Reached only for a value outside the three enumerators; 0 makes any field's end fail the
    // EXPECT_LE.
    return 0;
}

struct FieldRow {
    const char* name;
    Placement actual, expected;
};

namespace f = host::fields;
using host::Record;
// clang-format off
const FieldRow kFieldRows[] = {
    {"MotionCountA", PlacementOf(f::MotionCountA), {Record::Motion, 163840, 0, 4}},
    {"MotionCountB", PlacementOf(f::MotionCountB), {Record::Motion, 163844, 0, 4}},
    {"JogVelocity", PlacementOf(f::JogVelocity), {Record::Motion, 163940, 96, 4}},
    {"JogVelocityLimit", PlacementOf(f::JogVelocityLimit), {Record::Motion, 163944, 96, 4}},
    {"JogAuxLimit", PlacementOf(f::JogAuxLimit), {Record::Motion, 163948, 96, 4}},
    {"JogStop", PlacementOf(f::JogStop), {Record::Motion, 163954, 96, 1}},
    {"JogRun", PlacementOf(f::JogRun), {Record::Motion, 163956, 96, 1}},
    {"JogDirection", PlacementOf(f::JogDirection), {Record::Motion, 163960, 96, 4}},
    {"HostStopFlag", PlacementOf(f::HostStopFlag), {Record::Motion, 166367, 0, 1}},
    {"HostNoG90Flag", PlacementOf(f::HostNoG90Flag), {Record::Options, 1192, 0, 4}},
    {"HostRotationAngle", PlacementOf(f::HostRotationAngle), {Record::Options, 133672, 0, 8}},
    {"MachineCountA", PlacementOf(f::MachineCountA), {Record::Machine, 800092, 0, 4}},
    {"MachineCountB", PlacementOf(f::MachineCountB), {Record::Machine, 800096, 0, 4}},
    {"HostAxisVelocity", PlacementOf(f::HostAxisVelocity), {Record::Machine, 801608, 4, 4}},
    {"HostAxisAux", PlacementOf(f::HostAxisAux), {Record::Machine, 801632, 4, 4}},
    {"HostBusyFlag", PlacementOf(f::HostBusyFlag), {Record::Machine, 801968, 0, 4}},
    {"HostStatusText", {Record::Machine, f::HostStatusTextOffset, 0, sizeof(void*)},
     {Record::Machine, 1161996, 0, sizeof(void*)}},
};
// clang-format on

// The bytes a field spans in its record: every axis's for a per-axis field.
std::vector<std::pair<std::size_t, std::size_t>> SpansOf(const Placement& p)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Example: JogVelocity at 163940, stride 96, width 4 gives spans 163940–163944 for axis 0 and
    // 164036–164040 for axis 1.
    const int axes = p.stride == 0 ? 1 : host::kAxisCount;
    for (int axis = 0; axis < axes; ++axis) {
        const std::size_t begin = p.offset + p.stride * static_cast<std::size_t>(axis);
        spans.emplace_back(begin, begin + p.width);
    }
    return spans;
}

TEST(HostFields, EveryFieldLiesWhereTheHostKeepsItAndFitsItsRecord)
{
    // Indexed by static_cast<int>(record), with one slot for each of the three records.
    std::size_t furthest[3] = {};  // the end of the furthest field, per record
    for (const FieldRow& row : kFieldRows) {
        SCOPED_TRACE(row.name);
        const Placement& p = row.actual;
        EXPECT_EQ(p, row.expected) << "offset " << p.offset << ", stride " << p.stride << ", width " << p.width;
        // back() is the last axis's span; the stride is unsigned, so it ends furthest.
        const std::size_t end = SpansOf(p).back().second;
        EXPECT_LE(end, RecordSize(p.record)) << "the field of the last axis runs past the record";
        std::size_t& recordEnd = furthest[static_cast<int>(p.record)];
        recordEnd = std::max(recordEnd, end);
    }
    // Each record is exactly as large as its furthest field needs: the fake host allocates these
    // sizes, so the sanitizers see any access past them.
    for (const Record record : {Record::Motion, Record::Options, Record::Machine})
        EXPECT_EQ(RecordSize(record), furthest[static_cast<int>(record)]) << static_cast<int>(record);
}

// A write to one field, of any axis, must never change another: no two fields share a byte.
TEST(HostFields, NoTwoFieldsShareAByteOnAnyAxis)
{
    for (const FieldRow& a : kFieldRows) {
        for (const FieldRow& b : kFieldRows) {
            // Skips the pair of a row with itself and pairs in different records. Every other pair
            // is checked in both orders, which is harmless because overlap is symmetric.
            if (&a == &b || a.actual.record != b.actual.record) continue;
            for (const auto& [aBegin, aEnd] : SpansOf(a.actual))
                for (const auto& [bBegin, bEnd] : SpansOf(b.actual))
                    EXPECT_TRUE(aEnd <= bBegin || bEnd <= aBegin) << a.name << " overlaps " << b.name;
        }
    }
}

TEST(HostFields, UnalignedFieldsRoundTripThroughTheRecords)
{
    test::FakeHost fake;
    fake.Set(host::fields::HostRotationAngle, 30.5);
    // Index 2 selects axis 2's JogDirection: offset 163960 + 2 × 96.
    fake.Set(host::fields::JogDirection[2], -7);
    fake.Set(host::fields::HostStopFlag, 1);
    EXPECT_EQ(fake.Get(host::fields::HostRotationAngle), 30.5);
    EXPECT_EQ(fake.Get(host::fields::JogDirection[2]), -7);
    // HostStopFlag at 166367 with width 1 ends at 166368, the motion record's size.
    EXPECT_EQ(fake.motion.back(), 1);  // the stop flag is the last byte of the motion record
    fake.Set(JogStop[3], 1);
    // 163954 + 3 × 96 = 164242.
    EXPECT_EQ(fake.motion[163954 + 3 * 96], 1) << "axis A's stop flag, three jog blocks on";
}

TEST(Host, CallbacksNotHandedOverAreNeverCalled)
{
    host::Host h;  // no callbacks, no records
    h.DoButton(1021);
    h.SetDRO(3, 1.0);
    h.Code("ENDJOG");
    h.SetStatusText(" Jog OFF. ");
    h.Set(JogStop[0], 1);
    EXPECT_EQ(h.GetDRO(22), 0.0);
    EXPECT_FALSE(h.GetLED(800));
    // With no records, Get answers 0 instead of reading memory.
    EXPECT_EQ(h.Get(host::fields::MotionCountA), 0);
}

TEST(Host, CallsReachTheHostInOrder)
{
    test::FakeHost fake;
    // Preset values for the GetDRO and GetLED calls below to return.
    fake.dro[818] = 60.0;
    fake.led[83] = true;
    host::Host h = fake.Wire();
    h.DoButton(1021);
    h.SetDRO(821, 100.0);
    EXPECT_EQ(h.GetDRO(818), 60.0);
    EXPECT_TRUE(h.GetLED(83));
    h.Code("G90");
    // Questions are logged alongside actions, all in call order, and the DRO value 100.0 appears
    // as "100".
    EXPECT_EQ(fake.Take(), (std::vector<std::string>{"DoButton(1021)", "SetDRO(821, 100)", "GetDRO(818)", "GetLED(83)",
                                                     "Code(G90)"}));
}

TEST(HostString, StatusTextIsReplacedWholeAndInPlaceWhenItFits)
{
    test::FakeHost fake;
    host::Host h = fake.Wire();
    // The string object sits in the machine record at HostStatusTextOffset; HostStringTextAt reads
    // the text pointer stored there.
    const void* object = fake.machine.data() + host::fields::HostStatusTextOffset;
    const char* before = host::HostStringTextAt(object);
    h.SetStatusText(" Jog OFF. ");
    EXPECT_EQ(fake.StatusText(), " Jog OFF. ");
    // The unchanged pointer shows the text was written into the existing block.
    EXPECT_EQ(host::HostStringTextAt(object), before);  // same block: no allocation
    h.SetStatusText("");
    EXPECT_EQ(fake.StatusText(), "");
}

TEST(HostString, AssignGrowsASharedOrSmallStringIntoANewBlock)
{
    host::HostString small = host::HostStringCreate("ab");
    host::HostString shared = small;
    // The header sits just before the text, so [-1] reaches it; refs set to 2 marks the block as
    // shared by the copy taken above.
    reinterpret_cast<host::HostStringHeader*>(small.data)[-1].refs = 2;

    char* object = small.data;
    // "a longer text" does not fit the "ab" block, and the block is shared too, so Assign points
    // object at a new block and leaves the old one to shared.
    ASSERT_TRUE(host::HostStringAssign(&object, "a longer text"));
    EXPECT_STREQ(host::HostStringTextAt(&object), "a longer text");
    EXPECT_STREQ(host::HostStringText(shared), "ab");  // the other owner keeps its text

    host::HostStringRelease(shared);
    host::HostString fresh{object};
    host::HostStringRelease(fresh);
    // Release clears the handle's data to null.
    EXPECT_EQ(fresh.data, nullptr);
}

}  // namespace
}  // namespace k7v
