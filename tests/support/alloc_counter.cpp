/*
 * Replaces the global new and delete operators so that AllocationCounter can count heap
 * allocations made between its construction and destruction. Every form uses malloc and free, and
 * only the allocating forms count.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
bool g_counting = false;
std::size_t g_allocations = 0;

void* Allocate(std::size_t size)
{
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, so a request for zero bytes is raised to one to keep a usable
    // pointer.
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form turns a failed allocation into a null return instead of throwing bad_alloc.
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace k7v::test {

AllocationCounter::AllocationCounter()
{
    // The count is cleared before counting starts, so Count reports only allocations made in this
    // counter's scope.
    g_allocations = 0;
    g_counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Only counting stops; Count still returns the last total after this point.
    g_counting = false;
}

std::size_t AllocationCounter::Count() const
{
    return g_allocations;
}

}  // namespace k7v::test
