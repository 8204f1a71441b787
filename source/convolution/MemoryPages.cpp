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

void MemoryPages::release ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if defined(__linux__) || defined(_WIN32)
    static const auto pageSize = []
    {
       #if defined(__linux__)
        return static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
       #else
        SYSTEM_INFO info;
        GetSystemInfo (&info);
        return static_cast<std::uintptr_t> (info.dwPageSize);
       #endif
    }();
    const auto begin = (reinterpret_cast<std::uintptr_t> (data) + pageSize - 1) / pageSize * pageSize;
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) / pageSize * pageSize;
    if (end <= begin)
        return;

    auto* first = reinterpret_cast<void*> (begin);
    const auto size = static_cast<std::size_t> (end - begin);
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
