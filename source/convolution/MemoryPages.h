#pragma once

#include <cstddef>

/** Hands the whole pages inside a block of memory back to the system while its owner keeps the
    block: they cost nothing until next touched, and what they held is lost (only the pages that
    lie wholly inside the block; the bytes at its ends keep their values). On Linux they read as
    zeros then; on Windows they leave the working set and may read as anything; elsewhere this
    does nothing. A system call: never on the audio thread. */
namespace MemoryPages
{
    void release (void* data, std::size_t bytes) noexcept;

    /** Asks the system to take the whole pages inside a block out of memory, keeping what they
        hold: pages of a file (the plug-in's embedded responses) are read back from it when next
        touched, others are swapped out if there is swap. Linux only; elsewhere nothing. */
    void pageOut (const void* data, std::size_t bytes) noexcept;
}
