#include "MemoryPages.h"

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

#include <cstdint>

void MemoryPages::release ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if defined(__linux__)
    static const auto pageSize = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t> (data) + pageSize - 1) / pageSize * pageSize;
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) / pageSize * pageSize;
    if (end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_DONTNEED);
   #endif
}
