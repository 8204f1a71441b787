#pragma once

#include "ConvolverSet.h"

#include <memory>
#include <mutex>

/** The convolver sets of one instance, made once and used over and over: a change of response
    builds into a free set and the set it replaces comes back here, so that changing allocates and
    frees nothing large, and what the system's allocator would keep of freed sets is never there
    to keep.

    At most capacity sets ever exist, made as they are first needed: the one playing, the one
    fading out (or, once out, waiting to be collected), and one being built or offered and not
    taken yet (see ResponseLoader for why never two). Free sets hand their pages back
    (releaseSpares()) while no change is under way, so a settled instance holds about one set's
    memory, as it would with a single set.

    Any thread but the audio thread, which only ever sees the sets' addresses. */
class ConvolverPool
{
public:
    static constexpr int capacity = 3;

    /** Gives a set back to the pool it came from. */
    struct Return
    {
        ConvolverPool* pool = nullptr;
        void operator() (ConvolverSet* set) const noexcept;
    };
    using Handle = std::unique_ptr<ConvolverSet, Return>;

    ConvolverPool() = default;

    /** A free set made new (see ConvolverSet::clearAll()), or null when all capacity sets are
        out. Makes one only while fewer than capacity exist. */
    Handle acquire();

    /** Takes back ownership of a set of this pool's that was released from its handle. */
    Handle adopt (ConvolverSet* set) noexcept { return Handle (set, Return { this }); }
    /** Makes a set of this pool's that was released from its handle free again (null: nothing). */
    void putBack (ConvolverSet* set) noexcept;

    /** Hands back the pages of every free set not handed back yet. */
    void releaseSpares() noexcept;

    /** How many sets exist, and how many of them are free. */
    int size() const;
    int freeCount() const;

private:
    struct Slot
    {
        std::unique_ptr<ConvolverSet> set;
        bool free = false;
        bool resident = false;   // free, but its pages not handed back yet
    };

    mutable std::mutex lock;
    Slot slots[capacity];

    JUCE_DECLARE_NON_COPYABLE (ConvolverPool)
};
