#pragma once

#include <juce_events/juce_events.h>

// JUCE's own Linux message pump: the modal dispatch loop is compiled out of the plug-in, so the
// editor tests and the screenshot driver call what that loop calls. JUCE 7.0.6 moved it into
// juce::detail.
namespace juce
{
#if JUCE_VERSION >= 0x070006
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
}

namespace testing_support
{
    /** Delivers one queued message; false when there was none (and `returnIfNone` is true). */
    inline bool dispatchNextMessage (bool returnIfNone = true)
    {
       #if JUCE_VERSION >= 0x070006
        return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNone);
       #else
        return juce::dispatchNextMessageOnSystemQueue (returnIfNone);
       #endif
    }
}
