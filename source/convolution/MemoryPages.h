#pragma once

#include <cstddef>

/** Hands the whole pages inside a block of memory back to the system while its owner keeps the
    block: they cost nothing until next touched, and read as zeros then (only the pages that lie
    wholly inside the block; the bytes at its ends keep their values). Where the system offers no
    such thing this does nothing. A system call: never on the audio thread. */
namespace MemoryPages
{
    void release (void* data, std::size_t bytes) noexcept;
}
