#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::springgen {

/** A thread beside the calling one for the length of a scope, running the jobs given to it in
    order. It first runs setUp, when given, which gives it what the caller's thread-local
    settings are.
    Unless wanted, or where no second core or thread is to be had, each job runs at once on the
    calling thread. */
class SecondThread {
public:
    explicit SecondThread (bool wanted, std::function<void()> setUp = {});
    ~SecondThread();   // waits for the jobs given
    SecondThread (const SecondThread&) = delete;
    SecondThread& operator= (const SecondThread&) = delete;

    /** True when jobs run beside the caller rather than inside run(). */
    bool parallel() const noexcept { return worker.joinable(); }

    void run (std::function<void()> job);

    /** Waits until every job given has run, then throws what the first that threw did. */
    void finish();

    /** Waits, on leaving a scope, for the jobs given so far: they may use what the scope holds. */
    class Waiting {
    public:
        explicit Waiting (SecondThread& t) noexcept : thread (t) {}
        ~Waiting() { thread.waitForJobs(); }
        Waiting (const Waiting&) = delete;
        Waiting& operator= (const Waiting&) = delete;

    private:
        SecondThread& thread;
    };

private:
    void work (const std::function<void()>& setUp);
    void waitForJobs() noexcept;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::function<void()>> jobs;
    std::size_t started = 0, finished = 0;
    bool closing = false;
    std::exception_ptr failure;
    std::thread worker;
};

/** Two threads taking turns over numbered blocks, one a stage behind the other: the first makes
    block b once the second has done enough behind it, the second takes block b once the first
    has made it. The second may arrive late: the first does both stages until then, and hands
    over at the block it is at. A cancel wakes both; their waits then say false. */
class BlockRelay {
public:
    /** By the second thread: the block to begin with, or -1 when called off first. */
    int arrive() noexcept
    {
        arrived.store (true, std::memory_order_relaxed);
        return waitFor (startPlusOne, 1) ? startPlusOne.load (std::memory_order_acquire) - 1 : -1;
    }
    bool hasArrived() const noexcept { return arrived.load (std::memory_order_relaxed); }
    void handOver (int block) noexcept { startPlusOne.store (block + 1, std::memory_order_release); }

    void made (int blocks) noexcept { madeCount.store (blocks, std::memory_order_release); }
    void done (int blocks) noexcept { doneCount.store (blocks, std::memory_order_release); }
    bool waitUntilMade (int blocks) const noexcept { return waitFor (madeCount, blocks); }
    bool waitUntilDone (int blocks) const noexcept { return waitFor (doneCount, blocks); }
    void cancel() noexcept { cancelled.store (true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return cancelled.load (std::memory_order_relaxed); }

    /** Said by the second thread when it is through with the blocks. */
    void leave() noexcept { leftCount.store (1, std::memory_order_release); }

    /** On leaving the first thread's scope, early or not: calls off what is left and waits for
        the second thread to leave the blocks. */
    class Ending {
    public:
        explicit Ending (BlockRelay& r) noexcept : relay (r) {}
        ~Ending()
        {
            relay.cancel();
            relay.waitFor (relay.leftCount, 1, false);
        }
        Ending (const Ending&) = delete;
        Ending& operator= (const Ending&) = delete;

    private:
        BlockRelay& relay;
    };

private:
    bool waitFor (const std::atomic<int>& count, int blocks, bool cancellable = true) const noexcept;

    std::atomic<int> madeCount { 0 }, doneCount { 0 }, leftCount { 0 }, startPlusOne { 0 };
    std::atomic<bool> cancelled { false }, arrived { false };
};

} // namespace quillon::springgen
