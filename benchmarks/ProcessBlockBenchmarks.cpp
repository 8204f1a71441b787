// The whole processBlock with everything on, against zita-convolver and juce::dsp::Convolution
// on the same 219136-sample stereo response.
//
// Counters: xRealtime = seconds of audio per CPU second (process CPU time, so helper threads
// count). Completing64Pct / Worst64Pct: a 64-frame block at 44.1 kHz as a percentage of its
// 1.451 ms deadline (median of the blocks that complete a 512-sample partition, and the worst
// block). Ratios compare CPU time of the same audio, measured interleaved in one run.
#include "../tests/support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if QUILLON_HAVE_ZITA
 #include <zita-convolver.h>
 #include <sched.h>
#endif

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    // Equals 428 partitions of 512, 4 for the head and 424 for the tail, so no partition is partly
    // filled.
    constexpr int responseLength = 219136;

    // Time spent asleep or waiting for a core is not counted. Only the difference between two
    // readings is used.
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
    }

    // Both channels are made on the first call and live until the program ends, so the returned
    // reference and pointers into it stay valid. The argument indexes the array directly and must
    // be 0 or 1.
    const std::vector<float>& responseChannel (int channel)
    {
        static const std::vector<float> channels[2] = {
            testing_support::decayingNoise (responseLength, 21, 40000.0),
            testing_support::decayingNoise (responseLength, 22, 40000.0),
        };
        return channels[channel];
    }

    /** A processor as a user would run it: response loaded, Modulate, HiFi and Drive on. */
    std::unique_ptr<testing_support::Harness> makeProcessor (double rate, int blockSize)
    {
        auto h = std::make_unique<testing_support::Harness>();
        h->prepare (rate, blockSize);
        h->load (testing_support::makeResponseWav (responseChannel (0), responseChannel (1)));
        h->set (ParameterIDs::modulate, 1.0f);
        h->set (ParameterIDs::hifi, 1.0f);
        h->set (ParameterIDs::drive, 12.0f);
        h->set (ParameterIDs::decay, 0.6f);
        h->set (ParameterIDs::mix, 0.5f);
        h->set (ParameterIDs::preDelay, 10.0f);
        return h;
    }

    // One noise run is copied to each channel, so left and right get the same input. Equal seeds
    // and lengths give equal audio.
    void fillNoise (juce::AudioBuffer<float>& buffer, unsigned seed)
    {
        const auto x = testing_support::noise (static_cast<size_t> (buffer.getNumSamples()), seed, 0.3f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, x.data(), buffer.getNumSamples());
    }

#if QUILLON_HAVE_ZITA
    struct ZitaStereo
    {
        Convproc convolver;

        ZitaStereo()
        {
            // Two inputs, two outputs, and a block size, smallest partition and largest partition
            // of 512 each. That holds zita to uniform 512-sample partitions, the layout our own
            // convolvers use.
            convolver.configure (2, 2, responseLength, 512, 512, 512, 0.5f);
            // Only the paths from left to left and right to right are given data, so there are no
            // cross terms to pay for. The const_cast is there for the parameter type.
            for (unsigned c = 0; c < 2; ++c)
                convolver.impdata_create (c, c, 1, const_cast<float*> (responseChannel (static_cast<int> (c)).data()), 0, responseLength);
            // Priority 0 under SCHED_OTHER is ordinary scheduling, so the benchmark runs without
            // real-time rights.
            convolver.start_process (0, SCHED_OTHER);
        }

        ~ZitaStereo()
        {
            // Processing is stopped before cleanup releases the data it works on.
            convolver.stop_process();
            convolver.cleanup();
        }

        void process (const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
        {
            // Handles whole blocks of 512 and leaves a remainder of the output unwritten: of 1100
            // samples the last 76 are not touched. The comparison below passes a multiple of 512.
            for (int start = 0; start + 512 <= in.getNumSamples(); start += 512)
            {
                for (unsigned c = 0; c < 2; ++c)
                    std::copy_n (in.getReadPointer (static_cast<int> (c), start), 512, convolver.inpdata (c));
                // The true asks for synchronous processing, so the call waits for work on helper
                // threads and the CPU reading after it covers that work.
                convolver.process (true);
                for (unsigned c = 0; c < 2; ++c)
                    std::copy_n (convolver.outdata (c), 512, out.getWritePointer (static_cast<int> (c), start));
            }
        }
    };
#endif

    struct JuceStereo
    {
        juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { 0 } };

        JuceStereo()
        {
            // The rate given here is also the rate of the response below, so JUCE has no reason to
            // resample it and its length stays 219136.
            convolution.prepare ({ 44100.0, 512, 2 });
            juce::AudioBuffer<float> response (2, responseLength);
            for (int c = 0; c < 2; ++c)
                response.copyFrom (c, 0, responseChannel (c).data(), responseLength);
            // No trimming and no normalising: the full length is convolved as given, and the wait
            // below can compare the installed size with responseLength.
            convolution.loadImpulseResponse (std::move (response), 44100.0, juce::dsp::Convolution::Stereo::yes,
                                             juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

            // The response is installed by a background thread and picked up during processing.
            juce::AudioBuffer<float> scratch (2, 512);
            // Bounded at 2000 tries of 5 ms, about 10 seconds of sleep. The loop ends as soon as
            // the installed size matches, so with a quick load it takes a few tries.
            for (int tries = 0; tries < 2000 && convolution.getCurrentIRSize() != responseLength; ++tries)
            {
                // The buffer is processed in place, so it is cleared before each try and the
                // convolution takes in silence only.
                scratch.clear();
                juce::dsp::AudioBlock<float> block (scratch);
                convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        // Works in place on whole blocks of 512. Samples after the last whole block keep their
        // input values.
        void process (juce::AudioBuffer<float>& buffer)
        {
            for (int start = 0; start + 512 <= buffer.getNumSamples(); start += 512)
            {
                auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (start), 512);
                convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
        }
    };

    /** The processor's four convolvers on their own, loaded with the same response. */
    struct FourConvolvers
    {
        std::unique_ptr<HeadConvolver> headL = std::make_unique<HeadConvolver>(), headR = std::make_unique<HeadConvolver>();
        std::unique_ptr<TailConvolver> tailL = std::make_unique<TailConvolver>(), tailR = std::make_unique<TailConvolver>();

        FourConvolvers()
        {
            for (int j = 0; j < TailConvolver::numPartitions; ++j)
            {
                // Tail partition j starts at sample 2048 + 512 * j. The first covers 2048 to 2559,
                // and the last of 424 starts at 218624 and ends exactly at 219136.
                std::copy_n (responseChannel (0).data() + 2048 + 512 * j, 512, tailL->partition (j));
                std::copy_n (responseChannel (1).data() + 2048 + 512 * j, 512, tailR->partition (j));
                tailL->transformPartition (j);
                tailR->transformPartition (j);
            }
            // The head covers the samples before 2048, which are 4 partitions of 512. The tail's
            // offset must match this count, or samples would be left out or used twice.
            for (int j = 0; j < HeadConvolver::numPartitions; ++j)
            {
                std::copy_n (responseChannel (0).data() + 512 * j, 512, headL->partition (j));
                std::copy_n (responseChannel (1).data() + 512 * j, 512, headR->partition (j));
                headL->transformPartition (j);
                headR->transformPartition (j);
            }
        }

        /** What processBlock asks of them for one host block: each runs over the whole block. */
        void process (const float* left, const float* right, float* scratch, int count)
        {
            // All four calls use the same scratch, which must hold count floats. Head and tail are
            // not summed here, as only their cost is wanted.
            headL->process (left, scratch, count);
            headR->process (right, scratch, count);
            tailL->process (left, scratch, count);
            tailR->process (right, scratch, count);
        }
    };

    // Plays audio through the processor in host-sized blocks and leaves the result in the same
    // buffer. Only whole blocks are run, so callers count length / blockSize * blockSize samples.
    void runProcessor (testing_support::Harness& h, juce::AudioBuffer<float>& audio, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
        {
            // The view refers to the memory of audio and copies nothing, so processBlock writes
            // straight into the caller's buffer.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, blockSize);
            h.processor->processBlock (view, midi);
        }
    }
}

static void BM_ProcessBlock (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    auto h = makeProcessor (rate, blockSize);

    juce::AudioBuffer<float> source (2, 8192), audio (2, 8192);
    fillNoise (source, 1);
    double cpu = 0.0;
    int64_t samples = 0;

    for (auto _ : state)
    {
        // processBlock overwrites its input, so the noise is restored each time, before the clock
        // is read. The true keeps the buffer's storage instead of allocating it again.
        audio.makeCopyOf (source, true);
        const double start = processCpuSeconds();
        runProcessor (*h, audio, blockSize);
        cpu += processCpuSeconds() - start;
        // Counts only what runProcessor really played. For the block sizes registered below this
        // is the full 8192.
        samples += 8192 / blockSize * blockSize;
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    // 8192 samples at 44.1 kHz are 0.186 s of audio, so 1.86 ms of CPU time for them would read as
    // about 100.
    state.counters["xRealtime"] = static_cast<double> (samples) / rate / cpu;
    state.SetItemsProcessed (samples);
}
// Three rates by three block sizes give nine runs. The order of the lists must match range (0) and
// range (1) above.
BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (1.0);

// The price of everything around the convolution: processBlock with Modulate, HiFi and Drive
// on, over the CPU time of its four convolvers alone on the same blocks, interleaved in one run.
static void BM_ChainOverConvolvers (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    const auto blockSize = static_cast<int> (state.range (0));
    auto h = makeProcessor (rate, blockSize);
    // Holds the same response as the processor, so both sides convolve the same number of
    // partitions.
    FourConvolvers convolvers;

    juce::AudioBuffer<float> source (2, 8192), audio (2, 8192);
    fillNoise (source, 4);
    std::vector<float> scratch (static_cast<size_t> (blockSize));
    double whole = 0.0, convolution = 0.0;

    for (auto _ : state)
    {
        audio.makeCopyOf (source, true);
        double start = processCpuSeconds();
        runProcessor (*h, audio, blockSize);
        whole += processCpuSeconds() - start;

        start = processCpuSeconds();
        // The bound is the same as in runProcessor, so both sums cover the same samples. The
        // source is read directly because the convolvers write only to scratch.
        for (int n = 0; n + blockSize <= source.getNumSamples(); n += blockSize)
            convolvers.process (source.getReadPointer (0, n), source.getReadPointer (1, n), scratch.data(), blockSize);
        convolution += processCpuSeconds() - start;
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::DoNotOptimize (scratch.data());
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * (8192 / blockSize * blockSize) / rate;
    state.counters["processBlock_xRT"] = audioSeconds / whole;
    state.counters["convolvers_xRT"] = audioSeconds / convolution;
    // A value of 1.5 would mean that everything around the convolution costs half as much as the
    // convolution itself.
    state.counters["processBlock_over_convolvers"] = whole / convolution;
}
BENCHMARK (BM_ChainOverConvolvers)
    ->ArgName ("block")
    ->Arg (64)->Arg (512)->Arg (2048)
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);

static void BM_Block64Deadline (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 64;
    constexpr double deadline = blockSize / rate;
    // 864 blocks of 64 are 55296 samples, about 1.25 s, with 108 blocks that complete a partition.
    constexpr int blocksPerRun = 8 * 108;   // a little over one decay-shaper pass

    // Takes its own copy because nth_element reorders it. With an even count it returns the upper
    // of the two middle values: of 108 entries, v[54]. The list must not be empty.
    const auto median = [] (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Counts this thread alone, unlike processCpuSeconds. A wall-clock figure well above it points
    // to waiting or to being taken off the core.
    const auto threadCpu = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
    };

    // Per run: the median and the worst of the blocks that complete a partition (wall clock
    // and this thread's CPU time), and the worst block of all.
    std::vector<double> completingMedian, completingWorst, completingCpu, worstAll;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto h = makeProcessor (rate, blockSize);   // convolvers start at partition position 0
        state.ResumeTiming();

        std::vector<double> completing, completingCpuRun;
        double worst = 0.0;
        for (int b = 0; b < blocksPerRun; ++b)
        {
            // New noise for each block, made before either clock is read, so its cost is in none
            // of the counters.
            fillNoise (buffer, static_cast<unsigned> (b));
            // The CPU reading encloses the wall-clock one, so the slower clock_gettime calls stay
            // out of the wall time that is held against the deadline.
            const double cpuStart = threadCpu();
            const auto start = std::chrono::steady_clock::now();
            h->processor->processBlock (buffer, midi);
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            const double cpu = threadCpu() - cpuStart;
            worst = std::max (worst, seconds);
            // Block 7 holds samples 448 to 511, so it is the first to fill a partition, and each
            // eighth block after it does the same.
            if (b % 8 == 7)   // its last sample completes a 512-sample partition
            {
                completing.push_back (seconds);
                completingCpuRun.push_back (cpu);
            }
        }
        // Each run is reduced to one value per list, and the counters take the median over the
        // runs, so a single disturbed run cannot set the result.
        completingMedian.push_back (median (completing));
        completingWorst.push_back (*std::max_element (completing.begin(), completing.end()));
        completingCpu.push_back (median (completingCpuRun));
        worstAll.push_back (worst);

        state.PauseTiming();
        // The processor is destroyed while the timer is paused, so its teardown is not added to
        // the reported time.
        h.reset();
        state.ResumeTiming();
    }

    state.counters["Completing64Pct"] = 100.0 * median (completingMedian) / deadline;
    state.counters["Completing64CpuPct"] = 100.0 * median (completingCpu) / deadline;
    state.counters["CompletingWorst64Pct"] = 100.0 * median (completingWorst) / deadline;
    state.counters["Worst64Pct"] = 100.0 * median (worstAll) / deadline;
}
// The count is fixed because each iteration builds a whole processor. Fifteen runs give a true
// middle value, the eighth in order.
BENCHMARK (BM_Block64Deadline)->Iterations (15)->Unit (benchmark::kMillisecond);

// A response changed while playing runs two convolver sets until the fade is over. The dearest
// of every eight 64-frame blocks (the one that completes a partition; during the fade each set
// completes its own, at its own phase) then, against the same with one set, as percentages of
// the 1.451 ms deadline (medians), interleaved in one run.
static void BM_Block64DuringCrossfade (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 64;
    constexpr double deadline = blockSize / rate;
    constexpr int blocksPerPartition = 512 / blockSize;

    const auto median = [] (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    };

    auto h = makeProcessor (rate, blockSize);
    // Two responses with different seeds, loaded in turn so that each load is a real change. They
    // live until the function ends, so the pointers handed to the processor stay valid while it
    // loads.
    juce::MemoryBlock responses[2];
    for (unsigned i = 0; i < 2; ++i)
        responses[i] = testing_support::makeResponseWav (testing_support::decayingNoise (responseLength, 30 + i),
                                                         testing_support::decayingNoise (responseLength, 40 + i));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> steady, fading;   // the dearest block of each window of eight
    double windowWorst = 0.0;
    int windowBlocks = 0;
    bool windowFading = false;
    unsigned seed = 0;

    // Times one block and files it in the current window of eight. Noise and the fade queries stay
    // outside the timed span.
    const auto play = [&]
    {
        fillNoise (buffer, seed++);
        const bool fadingBefore = h->processor->getEngine().convolvers().isFading();
        const auto start = std::chrono::steady_clock::now();
        h->processor->processBlock (buffer, midi);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // A block counts as fading only if the fade was on both before and after it, so the block
        // in which a fade ends is not taken for one with two full sets.
        const bool fadingNow = fadingBefore && h->processor->getEngine().convolvers().isFading();

        // A window counts only when all its blocks ran with the same number of sets.
        if (windowBlocks > 0 && fadingNow != windowFading)
            windowBlocks = 0;
        // Starts a window with the current block. If a fade sets in after five steady blocks,
        // those five are dropped and the sixth becomes the first of a fading window.
        if (windowBlocks == 0)
        {
            windowFading = fadingNow;
            windowWorst = 0.0;
        }
        windowWorst = std::max (windowWorst, seconds);
        // Eight blocks in a row are 512 samples, so each set completes one partition somewhere in
        // the window. Taking the worst block finds the dearest without knowing the phase.
        if (++windowBlocks == blocksPerPartition)
        {
            (windowFading ? fading : steady).push_back (windowWorst);
            windowBlocks = 0;
        }
    };

    int next = 0;
    for (auto _ : state)
    {
        // 128 blocks of normal playing before each change supply the steady windows for the
        // comparison.
        for (int b = 0; b < 16 * blocksPerPartition; ++b)
            play();

        const auto& response = responses[next++ % 2];
        h->processor->loadImpulseResponse ({ response.getData(), static_cast<int> (response.getSize()) });
        // Keeps audio running until the change is over, because the fade moves on only as blocks
        // are processed.
        while (h->processor->isChangingResponse())
        {
            // Sleeps only while no fade is on. Once it starts, blocks run back to back, and the
            // sleep is outside the time that play measures.
            if (! h->processor->getEngine().convolvers().isFading())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));   // the loader builds meanwhile
            play();
        }
    }

    // The median indexes into its list, so both lists need at least one full window by now.
    state.counters["SteadyCompleting64Pct"] = 100.0 * median (steady) / deadline;
    state.counters["FadingCompleting64Pct"] = 100.0 * median (fading) / deadline;
    state.counters["FadingOverSteady"] = median (fading) / median (steady);
}
BENCHMARK (BM_Block64DuringCrossfade)->Iterations (10)->Unit (benchmark::kMillisecond);

// What a silent track costs: a block once the input has been silent for longer than the
// reported tail, over a block of audio, interleaved in one run (a host's silent buffers are
// not marked as cleared, so the idle block reads them).
static void BM_IdleOverProcessing (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto blockSize = static_cast<int> (state.range (0));
    // Two processors with equal settings: one hears only noise, while the other stays silent
    // through the whole measurement and so remains idle.
    auto busy = makeProcessor (rate, blockSize);
    auto idle = makeProcessor (rate, blockSize);

    juce::AudioBuffer<float> source (2, 8192), audio (2, 8192), silence (2, 8192);
    fillNoise (source, 5);
    // Writes the zeros through getWritePointer, which drops the buffer's cleared flag, so they
    // look like ordinary samples.
    const auto zero = [&silence]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (silence.getWritePointer (c), silence.getNumSamples());
    };

    // The idle processor first gets real audio, so it has a tail to run out, like a track that has
    // stopped playing.
    audio.makeCopyOf (source, true);
    runProcessor (*idle, audio, blockSize);
    // The reported tail and one second more, in samples. The loop feeds 8192 at a time and rounds
    // up: 100000 samples would take 13 passes.
    const auto quiet = static_cast<int> ((idle->processor->getTailLengthSeconds() + 1.0) * rate);
    for (int done = 0; done < quiet; done += silence.getNumSamples())
    {
        zero();
        runProcessor (*idle, silence, blockSize);
    }
    // The buffer now holds the output of the last pass. Anything but exact zero in its first
    // channel means the processor is still sounding, and the run is reported as an error instead
    // of timed.
    if (silence.getMagnitude (0, 0, silence.getNumSamples()) != 0.0f)
        state.SkipWithError ("not silent after the tail");

    double busyTime = 0.0, idleTime = 0.0;
    for (auto _ : state)
    {
        audio.makeCopyOf (source, true);
        double start = processCpuSeconds();
        runProcessor (*busy, audio, blockSize);
        busyTime += processCpuSeconds() - start;

        // The previous pass wrote its output into this buffer, so the zeros are set again, before
        // the clock is read.
        zero();
        start = processCpuSeconds();
        runProcessor (*idle, silence, blockSize);
        idleTime += processCpuSeconds() - start;
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::DoNotOptimize (silence.getReadPointer (0));
    }

    // Blocks played by each processor: 128 in an iteration for blocks of 64, and 16 for blocks of
    // 512.
    const double blocks = static_cast<double> (state.iterations()) * (8192 / blockSize);
    state.counters["processing_us"] = 1e6 * busyTime / blocks;
    state.counters["idle_us"] = 1e6 * idleTime / blocks;
    state.counters["idle_over_processing"] = idleTime / busyTime;
}
BENCHMARK (BM_IdleOverProcessing)
    ->ArgName ("block")
    ->Arg (64)->Arg (512)
    ->Unit (benchmark::kMillisecond)
    ->MinTime (1.0);

static void BM_InstanceMemory (benchmark::State& state)
{
    makeProcessor (44100.0, 512).reset();   // first use sets up the framework's own singletons

    size_t heap = 0;
    for (auto _ : state)
    {
        // Hands free heap memory back to the system, so each iteration starts from a similar heap.
        malloc_trim (0);
        const auto before = mallinfo2();
        auto h = makeProcessor (44100.0, 512);
        h->responseWav.reset();   // the test harness's copy of the WAV is not the plug-in's
        const auto after = mallinfo2();
        // Large allocations are mapped on their own and counted in hblkhd, the rest in uordblks,
        // so both are needed. The additions come first, which keeps the unsigned sum from passing
        // below zero when only one of the two has shrunk. The last iteration's value is the one
        // reported.
        heap = after.uordblks + after.hblkhd - before.uordblks - before.hblkhd;
        benchmark::DoNotOptimize (h.get());
    }
    state.counters["sizeofMB"] = static_cast<double> (sizeof (AudioPluginAudioProcessor)) / 1e6;
    state.counters["instanceMB"] = static_cast<double> (heap) / 1e6;   // includes the object itself
}
BENCHMARK (BM_InstanceMemory)->Iterations (3);

static void BM_ConvolutionComparison (benchmark::State& state)
{
    // Two seconds rounded down to whole partitions: 88200 becomes 172 * 512 = 88064. The zita and
    // JUCE wrappers process only whole blocks of 512, so each contender gets the same samples.
    constexpr int length = 44100 * 2 / 512 * 512;
    auto h = makeProcessor (44100.0, 512);
    JuceStereo juceConvolution;
#if QUILLON_HAVE_ZITA
    ZitaStereo zita;
#endif

    juce::AudioBuffer<float> source (2, length), a (2, length), b (2, length);
    fillNoise (source, 3);
    double ours = 0.0, oursConvolversOnly = 0.0, zitaTime = 0.0, juceTime = 0.0;

    FourConvolvers convolvers;
    auto& headL = convolvers.headL;
    auto& headR = convolvers.headR;
    auto& tailL = convolvers.tailL;
    auto& tailR = convolvers.tailR;

    for (auto _ : state)
    {
        a.makeCopyOf (source, true);
        double t = processCpuSeconds();
        runProcessor (*h, a, 512);
        ours += processCpuSeconds() - t;

        t = processCpuSeconds();
        // Here the convolvers run one sample at a time and their outputs are summed into a, so the
        // figure includes the calls and buffer access for each sample. Input comes from source, as
        // a still holds the processor's output.
        for (int n = 0; n < length; ++n)
        {
            const float l = source.getSample (0, n), r = source.getSample (1, n);
            a.setSample (0, n, headL->processSample (l) + tailL->processSample (l));
            a.setSample (1, n, headR->processSample (r) + tailR->processSample (r));
        }
        oursConvolversOnly += processCpuSeconds() - t;

#if QUILLON_HAVE_ZITA
        t = processCpuSeconds();
        zita.process (source, b);
        zitaTime += processCpuSeconds() - t;
#endif

        // JUCE works in place, so b is filled with the input again. With zita built in, it held
        // that library's output until now.
        b.makeCopyOf (source, true);
        t = processCpuSeconds();
        juceConvolution.process (b);
        juceTime += processCpuSeconds() - t;
        benchmark::DoNotOptimize (a.getReadPointer (0));
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * length / 44100.0;
    state.counters["oursProcessBlock_xRT"] = audioSeconds / ours;
    state.counters["oursConvolvers_xRT"] = audioSeconds / oursConvolversOnly;
    state.counters["juce_xRT"] = audioSeconds / juceTime;
    // The other library's time is on top, so a value above 1 means that ours used less CPU for the
    // same audio.
    state.counters["processBlock_vs_juce"] = juceTime / ours;
    state.counters["convolvers_vs_juce"] = juceTime / oursConvolversOnly;
#if QUILLON_HAVE_ZITA
    state.counters["zita_xRT"] = audioSeconds / zitaTime;
    state.counters["processBlock_vs_zita"] = zitaTime / ours;
    state.counters["convolvers_vs_zita"] = zitaTime / oursConvolversOnly;
#endif
}
BENCHMARK (BM_ConvolutionComparison)->Iterations (10)->Unit (benchmark::kMillisecond);

// CPU per second of audio at the high host rates over the same at 48 kHz, interleaved in one
// run: the convolvers' share must not grow with the host rate.
static void BM_HighRateCost (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const double rates[] = { 48000.0, 96000.0, 192000.0 };
    std::unique_ptr<testing_support::Harness> processors[3];
    juce::AudioBuffer<float> sources[3], audio[3];
    double cpu[3] {};

    for (int r = 0; r < 3; ++r)
    {
        // Each rate has its own processor and buffers, prepared once, so the loop below switches
        // rates without preparing anything again.
        processors[r] = makeProcessor (rates[r], blockSize);
        // Whole blocks only, so lengths are not exactly in proportion to the rates: with blocks of
        // 512, 48 kHz gets 11776 samples and 96 kHz gets 23552, but 192 kHz gets 47616.
        const int length = static_cast<int> (rates[r] / 4) / blockSize * blockSize;   // a quarter second
        sources[r].setSize (2, length);
        fillNoise (sources[r], 5);
        audio[r].setSize (2, length);
    }

    for (auto _ : state)
    {
        for (int r = 0; r < 3; ++r)
        {
            audio[r].makeCopyOf (sources[r], true);
            const double start = processCpuSeconds();
            runProcessor (*processors[r], audio[r], blockSize);
            cpu[r] += processCpuSeconds() - start;
            benchmark::DoNotOptimize (audio[r].getReadPointer (0));
        }
    }

    double perSecond[3];
    // Divides by the seconds of audio really played, which takes out the rounding of the lengths
    // above.
    for (int r = 0; r < 3; ++r)
        perSecond[r] = cpu[r] / (static_cast<double> (state.iterations()) * audio[r].getNumSamples() / rates[r]);
    state.counters["cpuPerSecond48k_ms"] = 1000.0 * perSecond[0];
    // A value of 1 means a second of audio costs the same at both rates, and 2 means the cost grew
    // in step with the rate.
    state.counters["at96_over_48"] = perSecond[1] / perSecond[0];
    state.counters["at192_over_48"] = perSecond[2] / perSecond[0];
}
BENCHMARK (BM_HighRateCost)
    ->ArgName ("block")
    ->Arg (64)->Arg (512)
    ->Unit (benchmark::kMillisecond)
    ->MinTime (3.0);
