// Byte offsets of every host record field the plug-in touches, in one table.
//
// The host is a closed program: it hands over raw pointers to its records and we address them by
// byte offset. Fields are read and written with std::memcpy through Host::Get/Set, never by casting
// a pointer, because the offsets are not aligned for their types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_layout.h"

namespace k7v::host {

enum class Record { Motion, Options, Machine };

template <typename T>
struct Field {
    Record record;
    std::size_t offset;
};

// A per-axis field: axis a lives at base + stride * a (axes 0 to 3: X, Y, Z, A).
template <typename T>
struct AxisField {
    Record record;
    std::size_t base;
    std::size_t stride;
    constexpr Field<T> operator[](int axis) const { return {record, base + stride * static_cast<std::size_t>(axis)}; }
};

inline constexpr int kAxisCount = 4;

namespace fields {
// HostMotion: the host's motion planner.

// Two counters of the motion queue; equal means nothing is queued. An axis change waits for them to
// meet before it takes effect.
inline constexpr Field<std::int32_t> MotionCountA{Record::Motion, 163840};
inline constexpr Field<std::int32_t> MotionCountB{Record::Motion, 163844};

// The jog block of one axis (96 bytes an axis). The plug-in fills it and then hands the host "DOJOG";
// the host runs the axis while JogRun is 1 and JogStop is 0, and stops it on "ENDJOG" with JogStop 1.
// Only the plug-in writes these fields; it never reads them back.
inline constexpr AxisField<std::int32_t> JogVelocity{Record::Motion, 163940, 96};       // jog speed
inline constexpr AxisField<std::int32_t> JogVelocityLimit{Record::Motion, 163944, 96};  // copy of HostAxisVelocity
inline constexpr AxisField<std::int32_t> JogAuxLimit{Record::Motion, 163948, 96};       // copy of HostAxisAux
inline constexpr AxisField<std::uint8_t> JogStop{Record::Motion, 163954, 96};           // 1: the axis must stop
inline constexpr AxisField<std::uint8_t> JogRun{Record::Motion, 163956, 96};            // 1: the jog runs
inline constexpr AxisField<std::int32_t> JogDirection{Record::Motion, 163960, 96};      // 0 up, 1 down

// Non-zero while the host has stopped motion: no pendant function runs, a jog burst ends and step
// counts held back for a busy host are dropped.
inline constexpr Field<std::uint8_t> HostStopFlag{Record::Motion, 166367};

// HostOptions: the host's settings.

// Zero when the host wants "G90" after the plug-in's relative moves; read only while the machine is
// idle (see MachineCountA).
inline constexpr Field<std::int32_t> HostNoG90Flag{Record::Options, 1192};
// The rotation of the X/Y plane in degrees; step moves on X and Y are turned by it. It may hold any
// double, NaN included: a move that would carry a number that is not finite is dropped.
inline constexpr Field<double> HostRotationAngle{Record::Options, 133672};

// HostMachine: the host's machine state.

// Two counters of the machine's own queue. Equal, with HostBusyFlag 0 and the motion counters equal,
// the machine is idle, and only then does the plug-in take HostNoG90Flag afresh.
inline constexpr Field<std::int32_t> MachineCountA{Record::Machine, 800092};
inline constexpr Field<std::int32_t> MachineCountB{Record::Machine, 800096};
// The velocity limit and the auxiliary limit of each axis, copied into the jog block with every
// "DOJOG"; both jog modes scale their speed from HostAxisVelocity.
inline constexpr AxisField<std::int32_t> HostAxisVelocity{Record::Machine, 801608, 4};
inline constexpr AxisField<std::int32_t> HostAxisAux{Record::Machine, 801632, 4};
// Non-zero while the machine is busy; see MachineCountA.
inline constexpr Field<std::int32_t> HostBusyFlag{Record::Machine, 801968};
// The status line's text: a string object of the host's class library, assigned whole
// (host_string.h). The plug-in shows " Jog OFF. " there when jogging is switched off.
inline constexpr std::size_t HostStatusTextOffset = 1161996;
}  // namespace fields

// The smallest record sizes that hold every field above. A host's records are at least this large;
// the fake host of the tests allocates exactly these, so a wrong offset shows up under the sanitizers.
inline constexpr std::size_t kMotionRecordSize = fields::HostStopFlag.offset + 1;
inline constexpr std::size_t kOptionsRecordSize = fields::HostRotationAngle.offset + sizeof(double);
inline constexpr std::size_t kMachineRecordSize = fields::HostStatusTextOffset + kLayout.stringObject;

}  // namespace k7v::host
