#pragma once

#include <cstddef>

namespace pelr::test
{
/** Heap allocations made by the calling thread since the program started.
    The test binaries replace the global operator new to keep this count, so a test can prove that a
    piece of real-time code allocates nothing. */
std::size_t allocationsOnThisThread() noexcept;

/** Counts the allocations the calling thread makes while it is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept : start (allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace pelr::test
