#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
    // Each thread has its own copy, so a loader thread that allocates while a block is being
    // processed leaves the totals alone. The flag and the counters are initialised with constants,
    // so the hooks can read them even when another static initialiser allocates first.
    thread_local bool insideProcessBlock = false;
    std::atomic<long> allocations { 0 };
    std::atomic<long> releases { 0 };
    std::atomic<long> locks { 0 };

    // Relaxed ordering is enough: the thread that runs the audited code is also the one that reads
    // the totals afterwards.
    void countAllocation() noexcept { if (insideProcessBlock) allocations.fetch_add (1, std::memory_order_relaxed); }
    void countRelease() noexcept    { if (insideProcessBlock) releases.fetch_add (1, std::memory_order_relaxed); }
    void countLock() noexcept       { if (insideProcessBlock) locks.fetch_add (1, std::memory_order_relaxed); }

    // A reading of the running totals, meaningful only as a difference from an earlier reading.
    struct Counts { long allocations, releases, locks; };

    // On every thread while a test watches: the bytes asked for, and the most at once.
    std::atomic<bool> watchingSizes { false };
    std::atomic<size_t> bytesAllocated { 0 };
    std::atomic<size_t> largestAllocation { 0 };

    void noteSize (size_t n) noexcept
    {
        if (! watchingSizes.load (std::memory_order_relaxed))
            return;
        bytesAllocated.fetch_add (n, std::memory_order_relaxed);
        for (auto seen = largestAllocation.load(); n > seen && ! largestAllocation.compare_exchange_weak (seen, n);) {}
    }

    void* volatile keep = nullptr;   // stops the compiler from eliding the control allocations

    Counts counts() { return { allocations.load(), releases.load(), locks.load() }; }

    /** Runs one processBlock call with the audit switched on for this thread only. */
    template <typename Function>
    void audited (Function&& function)
    {
        // Only work done on the calling thread between these two assignments counts; whatever the
        // function hands to another thread does not.
        insideProcessBlock = true;
        function();
        insideProcessBlock = false;
    }
}

extern "C"
{
    void* __real_malloc (size_t);
    void* __real_calloc (size_t, size_t);
    void* __real_realloc (void*, size_t);
    void __real_free (void*);
    int __real_posix_memalign (void**, size_t, size_t);
    void* __real_aligned_alloc (size_t, size_t);
    void* __real_memalign (size_t, size_t);
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_mutex_trylock (pthread_mutex_t*);
    int __real_pthread_mutex_timedlock (pthread_mutex_t*, const timespec*);
    int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
    int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const timespec*);

    void* __wrap_malloc (size_t n)                          { countAllocation(); noteSize (n); return __real_malloc (n); }
    void* __wrap_calloc (size_t n, size_t s)                { countAllocation(); noteSize (n * s); return __real_calloc (n, s); }
    void* __wrap_realloc (void* p, size_t n)                { countAllocation(); noteSize (n); return __real_realloc (p, n); }
    void __wrap_free (void* p)                              { if (p != nullptr) countRelease(); __real_free (p); }
    int __wrap_posix_memalign (void** p, size_t a, size_t n) { countAllocation(); noteSize (n); return __real_posix_memalign (p, a, n); }
    void* __wrap_aligned_alloc (size_t a, size_t n)         { countAllocation(); noteSize (n); return __real_aligned_alloc (a, n); }
    void* __wrap_memalign (size_t a, size_t n)              { countAllocation(); noteSize (n); return __real_memalign (a, n); }
    int __wrap_pthread_mutex_lock (pthread_mutex_t* m)      { countLock(); return __real_pthread_mutex_lock (m); }
    int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)   { countLock(); return __real_pthread_mutex_trylock (m); }
    int __wrap_pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) { countLock(); return __real_pthread_mutex_timedlock (m, t); }
    int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* l)  { countLock(); return __real_pthread_rwlock_rdlock (l); }
    int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* l)  { countLock(); return __real_pthread_rwlock_wrlock (l); }
    int __wrap_pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m) { countLock(); return __real_pthread_cond_wait (c, m); }
    int __wrap_pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) { countLock(); return __real_pthread_cond_timedwait (c, m, t); }
}

// libstdc++'s operator new calls malloc from inside the shared library, out of reach of the
// link-time wrap: replace the operators themselves.
void* operator new (std::size_t n)
{
    countAllocation();
    noteSize (n);
    if (void* p = __real_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n) { return operator new (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { countAllocation(); noteSize (n); return __real_malloc (n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { countAllocation(); noteSize (n); return __real_malloc (n == 0 ? 1 : n); }
void* operator new (std::size_t n, std::align_val_t a)
{
    countAllocation();
    noteSize (n);
    void* p = nullptr;
    if (__real_posix_memalign (&p, std::max (sizeof (void*), static_cast<size_t> (a)), n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a) { return operator new (n, a); }
void operator delete (void* p) noexcept                          { if (p != nullptr) countRelease(); __real_free (p); }
void operator delete[] (void* p) noexcept                        { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept             { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept           { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept        { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept      { operator delete (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { operator delete (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }

using testing_support::Harness;

// The control for the tests below: an expected count of zero means something only if the hooks are
// really linked in and counting.
TEST (RealtimeSafety, TheAuditSeesAllocationsAndLocks)
{
    const auto before = counts();
    audited ([]
    {
        keep = new std::vector<int> (100);   // operator new twice
        delete static_cast<std::vector<int>*> (keep);
        keep = std::malloc (16);
        std::free (keep);
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);
        juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    });
    const auto after = counts();
    // Three allocations: the vector object, its storage for 100 ints, and the malloc. Releases
    // mirror them. The two locks are the pthread mutex and the CriticalSection; unlocking is not
    // counted. The checks are lower bounds, so extra calls inside a library do no harm.
    EXPECT_GE (after.allocations - before.allocations, 3);
    EXPECT_GE (after.releases - before.releases, 3);
    EXPECT_GE (after.locks - before.locks, 2);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWithEverythingOn)
{
    // badAudio: NaN and infinite samples, and stretches near the float limit that overflow
    // inside the chain and make it start afresh.
    struct Case { double rate; int channels; int blockSize; bool response; bool badAudio = false; };
    const Case cases[] = {
        { 44100.0, 2, 512, true }, { 44100.0, 2, 1, true }, { 44100.0, 2, 64, true }, { 44100.0, 2, 4096, true },
        { 48000.0, 1, 333, true }, { 96000.0, 2, 256, true }, { 192000.0, 2, 2048, true }, { 44100.0, 2, 512, false },
        { 44100.0, 2, 512, true, true }, { 48000.0, 1, 333, true, true },
    };

    const auto left = testing_support::noise (3 * 13696, 1);
    const auto right = testing_support::noise (3 * 13696, 2);

    for (const auto& c : cases)
    {
        Harness h;
        h.prepare (c.rate, c.blockSize);
        if (c.response)
            h.loadDecayingNoise (60000);
        h.set (ParameterIDs::hifi, 1.0f);
        h.set (ParameterIDs::modulate, 1.0f);
        h.set (ParameterIDs::drive, 20.0f);
        h.set (ParameterIDs::decay, 0.4f);
        h.set (ParameterIDs::mix, 0.6f);
        h.set (ParameterIDs::lowpass, 3000.0f);
        h.set (ParameterIDs::highpass, 120.0f);

        juce::AudioBuffer<float> buffer (c.channels, c.blockSize);
        juce::MidiBuffer midi;
        const auto before = counts();
        int blocks = 0;

        for (size_t start = 0; start + static_cast<size_t> (c.blockSize) <= left.size(); start += static_cast<size_t> (c.blockSize))
        {
            buffer.copyFrom (0, 0, left.data() + start, c.blockSize);
            if (c.channels > 1)
                buffer.copyFrom (1, 0, right.data() + start, c.blockSize);
            if (c.badAudio && blocks % 20 == 3)
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < c.blockSize; i += 7)
                        buffer.setSample (ch, i, blocks % 40 == 3 ? 3.0e38f : std::numeric_limits<float>::quiet_NaN());

            // Host-side automation between blocks, as from another thread: outside the audit.
            // A moving Decay makes the shaper rewrite partitions whose products a block has
            // already begun to sum.
            h.set (ParameterIDs::preDelay, static_cast<float> ((blocks * 7) % 80));
            h.set (ParameterIDs::decay, 0.2f + 0.1f * static_cast<float> (blocks % 5));
            h.set (ParameterIDs::bypass, (blocks / 50) % 2 == 1 ? 1.0f : 0.0f);
            h.set (ParameterIDs::inputGain, static_cast<float> (blocks % 13) - 6.0f);

            audited ([&] { h.processor->processBlock (buffer, midi); });
            ++blocks;
        }

        const auto after = counts();
        EXPECT_GT (blocks, 8);
        EXPECT_EQ (after.allocations - before.allocations, 0) << c.rate << " Hz, block " << c.blockSize;
        EXPECT_EQ (after.releases - before.releases, 0) << c.rate << " Hz, block " << c.blockSize;
        EXPECT_EQ (after.locks - before.locks, 0) << c.rate << " Hz, block " << c.blockSize;
    }
}

// Silent for longer than the tail, the chain rests; sound wakes it. The host's bypass takes
// our Bypass path. None of it may allocate or lock.
TEST (RealtimeSafety, RestingWakingAndTheHostBypassNeitherAllocateNorLock)
{
    for (const int blockSize : { 64, 512 })
    {
        Harness h;
        h.prepare (48000.0, blockSize);
        h.loadDecayingNoise (60000);
        h.set (ParameterIDs::hifi, 1.0f);
        h.set (ParameterIDs::drive, 20.0f);
        h.set (ParameterIDs::decay, 0.4f);

        const auto sound = testing_support::noise (static_cast<size_t> (blockSize), 3);
        // Half a second of sound: 375 blocks of 64, or 46 of 512.
        const int soundBlocks = 24000 / blockSize;
        // Half a second longer than the reported tail, so the chain has time to fall silent before
        // the sound returns.
        const int restBlocks = static_cast<int> ((h.processor->getTailLengthSeconds() + 0.5) * 48000.0) / blockSize;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto before = counts();
        // A magnitude is never negative, so if the measurement below were skipped, the check for
        // exactly zero would fail.
        float restingPeak = -1.0f;

        // One stretch of sound, the silence, then two more stretches of sound after the waking.
        for (int block = 0; block < 3 * soundBlocks + restBlocks; ++block)
        {
            const bool audible = block < soundBlocks || block >= soundBlocks + restBlocks;
            for (int ch = 0; ch < 2; ++ch)
            {
                if (audible)
                    buffer.copyFrom (ch, 0, sound.data(), blockSize);
                else
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), blockSize);
            }
            // Moves Decay for a single block, the third from the end of the silence, so a
            // parameter change also reaches the chain while it rests.
            h.set (ParameterIDs::decay, block == soundBlocks + restBlocks - 3 ? 0.7f : 0.4f);

            // The host's bypass on and off now and then, around the waking too.
            const bool hostBypass = (block / 7) % 5 == 4;
            // Both entry points run under the same audit. The host's bypass takes 7 blocks in
            // every 35, first blocks 28 to 34.
            audited ([&]
            {
                if (hostBypass)
                    h.processor->processBlockBypassed (buffer, midi);
                else
                    h.processor->processBlock (buffer, midi);
            });
            // The last silent block. Its peak must be exactly zero: a tail that is merely very
            // quiet does not count as rest.
            if (block == soundBlocks + restBlocks - 1)
                restingPeak = buffer.getMagnitude (0, blockSize);
        }

        const auto after = counts();
        EXPECT_EQ (restingPeak, 0.0f) << "block " << blockSize << ": never came to rest";
        EXPECT_EQ (after.allocations - before.allocations, 0) << "block " << blockSize;
        EXPECT_EQ (after.releases - before.releases, 0) << "block " << blockSize;
        EXPECT_EQ (after.locks - before.locks, 0) << "block " << blockSize;
    }
}

// Responses changed while playing arrive from the loader's thread; the audio thread takes each
// at a block's start and cross-fades, while Modulate switches cross-fade its tail paths. The
// hand-over, both fades and the old set's release must not allocate, free or lock there.
TEST (RealtimeSafety, ChangesWhilePlayingNeitherAllocateNorLock)
{
    // Paced, a new set is taken a block or two behind the history; unpaced (blocks back to back
    // while the loader builds) it is far behind and catches up block by block, or past the
    // bound starts from silence.
    struct Case { double rate; int blockSize; int pauseMs; };
    for (const auto& c : { Case { 48000.0, 64, 1 }, Case { 96000.0, 256, 1 }, Case { 48000.0, 64, 0 } })
    {
        Harness h;
        h.prepare (c.rate, c.blockSize);
        h.loadDecayingNoise (60000);
        h.set (ParameterIDs::decay, 0.6f);

        std::vector<juce::MemoryBlock> responses;
        for (unsigned seed = 20; seed < 23; ++seed)
            responses.push_back (testing_support::makeResponseWav (testing_support::decayingNoise (40000, seed),
                                                                   testing_support::decayingNoise (40000, seed + 10)));

        const auto sound = testing_support::noise (static_cast<size_t> (c.blockSize), 4);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::MidiBuffer midi;
        const auto before = counts();
        int blocks = 0, fadingBlocks = 0;

        const auto play = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, sound.data(), c.blockSize);
            h.set (ParameterIDs::modulate, (blocks / 40) % 2 == 1 ? 1.0f : 0.0f);
            h.set (ParameterIDs::decay, (blocks / 50) % 2 == 1 ? 0.4f : 0.6f);
            audited ([&] { h.processor->processBlock (buffer, midi); });
            fadingBlocks += h.processor->getEngine().convolvers().isFading() ? 1 : 0;
            ++blocks;
        };

        for (auto& response : responses)
        {
            for (int i = 0; i < 20; ++i)
                play();
            h.processor->loadImpulseResponse ({ response.getData(), static_cast<int> (response.getSize()) });

            // The loader builds meanwhile; the audio goes on until the change is over.
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;
            while (h.processor->isChangingResponse() && juce::Time::getMillisecondCounter() < deadline)
            {
                play();
                if (c.pauseMs > 0)
                    juce::Thread::sleep (c.pauseMs);
            }
            EXPECT_FALSE (h.processor->isChangingResponse()) << c.rate << " Hz: the change never ended";
        }

        const auto after = counts();
        EXPECT_GT (fadingBlocks, 0) << c.rate << " Hz: no cross-fade was heard";
        EXPECT_EQ (after.allocations - before.allocations, 0) << c.rate << " Hz, block " << c.blockSize;
        EXPECT_EQ (after.releases - before.releases, 0) << c.rate << " Hz, block " << c.blockSize;
        EXPECT_EQ (after.locks - before.locks, 0) << c.rate << " Hz, block " << c.blockSize;
    }
}

// A change of response builds into a set of the instance's pool, with decoding buffers kept from
// earlier changes: once the first changes have made them, changing allocates nothing large on any
// thread. Changes asked for while the one before fades in take the pool to its bound (the set
// playing, the one fading out, the one being built) and the newest still wins.
TEST (RealtimeSafety, ChangesAllocateNothingLargeOnceThePoolIsMade)
{
    Harness h;
    h.prepare (48000.0, 64);
    auto& processor = *h.processor;
    const auto sound = testing_support::noise (64, 5);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    // Plays (this thread is the audio thread) a block, then more until done() or ten seconds
    // have passed.
    const auto playUntil = [&] (auto&& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        do
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, sound.data(), 64);
            processor.processBlock (buffer, midi);
            juce::Thread::sleep (1);
        } while (! done() && juce::Time::getMillisecondCounter() < deadline);
        return done();
    };
    const auto settled = [&] { return ! processor.isChangingResponse(); };
    const auto design = [] (double lengthMs)
    {
        quillon::springgen::Design d;
        d.base = 23;
        d.lengthMs = lengthMs;
        return d;
    };

    // Entries, designs, then changes each asked for as the one before begins to fade in.
    int changes = 0;
    const auto changeMany = [&]
    {
        for (const int entry : { 0, 37, 8, 21 })
        {
            processor.loadImpulseResponseAt (entry);
            EXPECT_TRUE (playUntil (settled));
        }
        for (const double length : { 26.0, 34.0 })
        {
            processor.setDesign (design (length));
            EXPECT_TRUE (playUntil (settled));
        }
        for (const int entry : { 5, 6, 7, 9 })
        {
            processor.loadImpulseResponseAt (entry);
            const auto* data = processor.impulseResponses.getReference (entry).data;
            EXPECT_TRUE (playUntil ([&] { return processor.getEngine().getConvolverSet().source.entry.data == data; }));
        }
        EXPECT_TRUE (playUntil (settled));
        changes += 10;
    };

    // The first round, while playing, makes the pool's sets and sizes the buffers.
    playUntil ([] { return true; });
    changeMany();
    bytesAllocated = 0;
    largestAllocation = 0;
    changes = 0;
    watchingSizes = true;
    changeMany();
    watchingSizes = false;

    const auto& pool = processor.getEngine().convolvers().getPool();
    std::cout << "  " << changes << " changes allocated " << bytesAllocated.load() << " bytes in all, at most "
              << largestAllocation.load() << " at once\n";
    EXPECT_LT (largestAllocation.load(), size_t { 1 } << 20);
    EXPECT_EQ (pool.size(), ConvolverPool::capacity);
    EXPECT_EQ (pool.freeCount(), pool.size() - 1);
    EXPECT_EQ (processor.getCurrentResponseIndex(), 9);
}
