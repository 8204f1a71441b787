/*
 * Lends convolver sets out of a fixed row of slots and takes them back, one mutex guarding the
 * slots' flags. A set leaves through acquire() and comes home through putBack(), which a handle's
 * deleter calls. While it is free, releaseSpares() may drop its pages, so acquire() clears a set
 * before handing it on.
 */
#include "ConvolverPool.h"

void ConvolverPool::Return::operator() (ConvolverSet* set) const noexcept
{
    pool->putBack (set);
}

ConvolverPool::Handle ConvolverPool::acquire()
{
    ConvolverSet* found = nullptr;
    {
        const std::lock_guard<std::mutex> scope (lock);
        for (auto& slot : slots)
        {
            // Slots fill from the front, so a new set is made only when each one that exists is
            // out.
            if (slot.set == nullptr)
                slot.set = std::make_unique<ConvolverSet>();
            else if (! slot.free)
                continue;

            // With free false, neither releaseSpares() nor another acquire() touches the set, so
            // it can be cleared after the lock is dropped.
            slot.free = false;
            slot.resident = false;
            found = slot.set.get();
            break;
        }
    }

    if (found == nullptr)
        return adopt (nullptr);

    // Outside the lock: this writes all of the set, faulting its pages back in.
    found->clearAll();
    return adopt (found);
}

void ConvolverPool::putBack (ConvolverSet* set) noexcept
{
    if (set == nullptr)
        return;

    const std::lock_guard<std::mutex> scope (lock);
    for (auto& slot : slots)
    {
        if (slot.set.get() == set)
        {
            jassert (! slot.free);
            slot.free = true;
            slot.resident = true;
            return;
        }
    }
    jassertfalse;   // not one of ours
}

void ConvolverPool::releaseSpares() noexcept
{
    const std::lock_guard<std::mutex> scope (lock);
    for (auto& slot : slots)
    {
        if (slot.free && slot.resident)
        {
            slot.set->releasePages();
            slot.resident = false;
        }
    }
}

int ConvolverPool::size() const
{
    const std::lock_guard<std::mutex> scope (lock);
    int count = 0;
    for (const auto& slot : slots)
        count += slot.set != nullptr ? 1 : 0;
    return count;
}

int ConvolverPool::freeCount() const
{
    const std::lock_guard<std::mutex> scope (lock);
    int count = 0;
    for (const auto& slot : slots)
        count += slot.free ? 1 : 0;
    return count;
}
