// The sizes of the shared class library's objects that follow the pointer width, for each target.
//
// The host is a 32-bit program, so the 32-bit column is the one the plug-in ships with and is
// pinned below. The 64-bit column serves the x86_64 test build of the Windows sources (and the
// native builds); no host of that width exists, so it follows the same layout with wider pointers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k7v::host {

struct ClassLibraryLayout {
    std::size_t pointer;             // a pointer and a system handle
    std::size_t windowObject;        // a window object: table pointer, then the system window handle
    std::size_t windowHandleOffset;  // where a window object keeps its system window handle
    std::size_t stringObject;        // a string object: one pointer to its characters
    std::size_t stringHeader;        // before the characters: reference count, length, capacity
};

inline constexpr ClassLibraryLayout kLayout32{4, 8, 4, 4, 12};
// The string header holds three 32-bit counts and no pointer, so it keeps its size.
inline constexpr ClassLibraryLayout kLayout64{8, 16, 8, 8, 12};

inline constexpr ClassLibraryLayout kLayout = sizeof(void*) == 4 ? kLayout32 : kLayout64;
static_assert(sizeof(void*) == kLayout.pointer, "a target of neither 32 nor 64 bits");
static_assert(sizeof(std::uintptr_t) == kLayout.pointer);

}  // namespace k7v::host
