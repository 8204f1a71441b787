/*
 * Runs jobs in the order given on one worker thread, or inline in run() when there is no worker.
 * The job list, its counts, the closing flag and the first exception are shared under one mutex,
 * and one condition variable announces both new and finished jobs. The block relay's waits take no
 * lock: they poll an atomic count.
 */
#include "springgen/SecondThread.h"

#include <system_error>
#include <utility>

namespace quillon::springgen {

SecondThread::SecondThread (bool wanted, std::function<void()> setUp)
{
    if (! wanted || std::thread::hardware_concurrency() < 2)
        return;
    try {
        worker = std::thread ([this, setUp = std::move (setUp)] { work (setUp); });
    } catch (const std::system_error&) {
        // Out of threads: the jobs run on the caller, as on one core.
    }
}

SecondThread::~SecondThread()
{
    if (! worker.joinable())
        return;
    {
        const std::lock_guard<std::mutex> scope (lock);
        closing = true;
    }
    changed.notify_all();
    worker.join();
}

void SecondThread::run (std::function<void()> job)
{
    if (! parallel()) {
        try {
            job();
        } catch (...) {
            if (failure == nullptr)
                failure = std::current_exception();
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> scope (lock);
        jobs.push_back (std::move (job));
    }
    changed.notify_all();
}

void SecondThread::waitForJobs() noexcept
{
    if (! parallel())
        return;
    std::unique_lock<std::mutex> scope (lock);
    // The list never shrinks, so its size is the number of jobs given. The started count would not
    // do here, as it already includes a job still running.
    changed.wait (scope, [this] { return finished == jobs.size(); });
}

void SecondThread::finish()
{
    waitForJobs();
    if (failure != nullptr)
        std::rethrow_exception (std::exchange (failure, nullptr));
}

void SecondThread::work (const std::function<void()>& setUp)
{
    if (setUp)
        setUp();
    std::unique_lock<std::mutex> scope (lock);
    for (;;) {
        changed.wait (scope, [this] { return closing || started < jobs.size(); });
        // Closing alone does not end the loop: with 3 jobs given and 1 started, 1 != 3 and the
        // other two still run.
        if (started == jobs.size())
            return;
        // Moved out: run() may grow the list meanwhile.
        const auto job = std::move (jobs[started++]);
        scope.unlock();
        std::exception_ptr thrown;
        try {
            job();
        } catch (...) {
            thrown = std::current_exception();
        }
        scope.lock();
        if (thrown != nullptr && failure == nullptr)
            failure = thrown;
        // Counted under the same lock that stored the exception, so a waiter that sees the count
        // sees the failure too.
        ++finished;
        changed.notify_all();
    }
}

bool BlockRelay::waitFor (const std::atomic<int>& count, int blocks, bool cancellable) const noexcept
{
    // The other thread is a block's work away at most: spin, then give the core up if it is
    // not running at all.
    for (int spins = 0; count.load (std::memory_order_acquire) < blocks; ++spins) {
        // Looked at only while the count is short, so a block already made is reported even after
        // a cancel.
        if (cancellable && isCancelled())
            return false;
        if (spins < 4096) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
    return true;
}

} // namespace quillon::springgen
