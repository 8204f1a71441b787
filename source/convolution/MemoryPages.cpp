#include "MemoryPages.h"

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#elif defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

#include <cstdint>
#include <utility>

namespace
{
    /** The whole pages inside [data, data + bytes): their start and length, the length 0 when none. */
    [[maybe_unused]] std::pair<void*, std::size_t> wholePages (const void* data, std::size_t bytes) noexcept
    {
        static const auto pageSize = []
        {
           #if defined(_WIN32)
            SYSTEM_INFO info;
            GetSystemInfo (&info);
            return static_cast<std::uintptr_t> (info.dwPageSize);
           #else
            return static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
           #endif
        }();
        const auto begin = (reinterpret_cast<std::uintptr_t> (data) + pageSize - 1) / pageSize * pageSize;
        const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) / pageSize * pageSize;
        return { reinterpret_cast<void*> (begin), end > begin ? static_cast<std::size_t> (end - begin) : 0 };
    }
}

void MemoryPages::release ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if defined(__linux__) || defined(_WIN32)
    const auto [first, size] = wholePages (data, bytes);
    if (size == 0)
        return;

   #if defined(__linux__)
    madvise (first, size, MADV_DONTNEED);
   #else
    // The contents need not be paged out; unlocking pages that are not locked takes them out of
    // the working set.
    VirtualAlloc (first, size, MEM_RESET, PAGE_READWRITE);
    VirtualUnlock (first, size);
   #endif
   #endif
}

void MemoryPages::pageOut ([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if defined(__linux__) && defined(MADV_PAGEOUT)
    // Older kernels refuse the advice, and the pages simply stay.
    if (const auto [first, size] = wholePages (data, bytes); size > 0)
        madvise (first, size, MADV_PAGEOUT);
   #endif
}
