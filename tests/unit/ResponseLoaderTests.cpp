/*
 * Loads impulse responses into a processor and checks what its convolver set then holds. Encoded
 * WAV bytes go in through loadImpulseResponse, are decoded and resampled to the current rate, and
 * end up as time-domain samples in responseLeft and responseRight and as spectra in the head and
 * tail partitions, which the decay shaper later rewrites while audio is processed. An accepted
 * load can put another set in place, so tests copy what they want to keep and ask the engine for
 * the set again afterwards. A load needs a sample rate; before one is known it waits for
 * prepareToPlay.
 */
#include "processor/PluginProcessor.h"
#include "support/SyntheticResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // The number of samples per channel that are compared; a longer response is compared only up
    // to here.
    constexpr int windowLength = AudioPluginAudioProcessor::responseLength;

    std::unique_ptr<AudioPluginAudioProcessor> preparedProcessor (double rate)
    {
        auto p = std::make_unique<AudioPluginAudioProcessor>();
        // The base class is told the rate first and prepareToPlay repeats it, as many hosts do.
        // Tests about the order of these calls do not use this helper for the part under test.
        p->setRateAndBufferSizeDetails (rate, 512);
        p->prepareToPlay (rate, 512);
        return p;
    }

    /** Back to the time domain: what the partition holds, as samples. */
    std::vector<float> partitionSamples (const float* spectrum)
    {
        auto* setup = pffft_new_setup (1024, PFFFT_REAL);
        // pffft needs aligned memory, so the spectrum is copied. The plain, unordered transform is
        // used, which means the partition must be in the library's internal order.
        auto* buffer = static_cast<float*> (pffft_aligned_malloc (1024 * sizeof (float)));
        std::copy (spectrum, spectrum + 1024, buffer);
        pffft_transform (setup, buffer, buffer, nullptr, PFFFT_BACKWARD);
        std::vector<float> out (buffer, buffer + 1024);
        // pffft does not scale: forward and backward together multiply by the length, so a sample
        // of 0.5 comes back as 512 and is divided by 1024.
        for (auto& v : out)
            v /= 1024.0f;
        pffft_aligned_free (buffer);
        pffft_destroy_setup (setup);
        return out;
    }

    void processSilence (AudioPluginAudioProcessor& p, int numSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Runs whole blocks, so the count is rounded up: 13696 + 512 = 14208 samples take 28
        // blocks of 512, which is 14336.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            // processBlock leaves its output in the buffer, so it is cleared each time or the
            // reverb would be fed back into itself.
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }
}

TEST (ResponseLoader, RateFactorTable)
{
    struct Case { double rate; double factor; };
    // The factor goes in powers of two: 192000 / 40000 is 4.8 and gives 4, 384000 / 40000 is 9.6
    // and gives 8. Below 40000 it stays 1 instead of falling further, and 79999 and 80000 pin the
    // first step.
    const Case cases[] = { { 8000, 1 }, { 22050, 1 }, { 32000, 1 }, { 39999, 1 }, { 40000, 1 }, { 44100, 1 },
                           { 48000, 1 }, { 79999, 1 }, { 80000, 2 }, { 88200, 2 }, { 96000, 2 }, { 176400, 4 },
                           { 192000, 4 }, { 384000, 8 } };
    for (const auto& c : cases)
        EXPECT_EQ (AudioPluginAudioProcessor::rateFactorFor (c.rate), c.factor) << c.rate;
}

TEST (ResponseLoader, At44100TheStoredResponseIsTheDecodedOneTwoSamplesLater)
{
    const SyntheticResponse response (250000, SyntheticResponse::noise);
    const auto decoded = response.decoded();
    // The response is stored at 44100 Hz, so at this rate resampling changes no value and exact
    // equality can be asked for. What remains is a delay of two samples, seen as two leading
    // zeros.
    auto p = preparedProcessor (44100.0);
    p->loadImpulseResponse (response.entry());

    EXPECT_EQ (p->getEngine().getRateFactor(), 1.0);
    const float* left = p->getEngine().getConvolverSet().responseLeft;
    const float* right = p->getEngine().getConvolverSet().responseRight;
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (left[1], 0.0f);
    // The response must be about as long as the window, because decoded frames are read up to the
    // window's end less two.
    for (int n = 2; n < windowLength; ++n)
    {
        ASSERT_EQ (left[n], decoded.getSample (0, n - 2)) << n;
        ASSERT_EQ (right[n], decoded.getSample (1, n - 2)) << n;
    }
}

TEST (ResponseLoader, At48kAShortResponseEndsAtItsResampledLength)
{
    // The length of catalogue entry 19: 196589 / (44100 / 48000) truncates to 213974.
    const SyntheticResponse response (196589, [] (int, int) { return 0.5f; });
    auto p = preparedProcessor (48000.0);
    p->loadImpulseResponse (response.entry());

    const float* left = p->getEngine().getConvolverSet().responseLeft;
    // Index 213973 is the last of 213974 samples. The input is constant, so no zero within the
    // response can be mistaken for its end.
    EXPECT_NE (left[213973], 0.0f);
    for (int n = 213974; n < windowLength; ++n)
        ASSERT_EQ (left[n], 0.0f) << n;
}

TEST (ResponseLoader, ALaterShortResponseLeavesNoTraceOfALongerOne)
{
    const SyntheticResponse longer (335448, SyntheticResponse::noise);
    // The channels are swapped and scaled to a quarter, so this response also differs from the
    // longer one where both have audio.
    const SyntheticResponse shorter (196589, [] (int ch, int n) { return 0.25f * SyntheticResponse::noise (1 - ch, n); });
    auto p = preparedProcessor (44100.0);
    p->loadImpulseResponse (longer.entry());
    p->loadImpulseResponse (shorter.entry());

    // Run twice, because the load writes the partitions first and the decay shaper rewrites them
    // later; either could bring back the longer tail. A failed ASSERT in here leaves only the
    // lambda.
    auto check = [&]
    {
        const int resampledLength = 196589;
        for (int n = resampledLength; n < windowLength; ++n)
            ASSERT_EQ (p->getEngine().getConvolverSet().responseLeft[n], 0.0f) << n;

        // Every tail partition wholly past the end must be exactly zero.
        for (int position = (resampledLength + 511) / 512; position < 428; ++position)
        {
            // Tail partitions start at the fifth block of 512 samples, hence the minus 4. (196589
            // + 511) / 512 gives 384, and block 384 starts at sample 196608, the first start past
            // the end, so the check begins with tail partition 380.
            const float* spectrum = p->getEngine().getConvolverSet().tailLeft.partition (position - 4);
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (spectrum[i], 0.0f) << position;
        }
    };

    check();
    processSilence (*p, 13696 + 512); // one full pass of the decay shaper
    check();
}

TEST (ResponseLoader, UndecodableDataChangesNothing)
{
    const SyntheticResponse response (5000, SyntheticResponse::noise);
    auto p = preparedProcessor (44100.0);
    p->loadImpulseResponse (response.entry());
    // A copy, not a pointer, because a load may change or replace the samples it would point to.
    const std::vector<float> before (p->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft + 8000);

    // Begins like a WAV file but holds no usable chunks, so it has to fail in the decoder rather
    // than for being empty.
    const char junk[] = "RIFF....WAVEnot really";
    p->loadImpulseResponse ({ junk, static_cast<int> (sizeof (junk)) });
    // A refused load must not leave processing suspended, or the plug-in would stay silent.
    EXPECT_FALSE (p->isSuspended());
    EXPECT_TRUE (std::equal (before.begin(), before.end(), p->getEngine().getConvolverSet().responseLeft));
}

TEST (ResponseLoader, OutOfRangeIndicesLoadNothing)
{
    auto p = preparedProcessor (44100.0);
    const std::vector<float> before (p->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft + 8000);
    // A negative index and one far beyond the catalogue must both be refused before an entry is
    // looked up.
    for (int index : { -1, 38, 40, 1 << 30 })
        EXPECT_FALSE (p->loadImpulseResponseAt (index)) << index;
    EXPECT_TRUE (std::equal (before.begin(), before.end(), p->getEngine().getConvolverSet().responseLeft));
}

TEST (ResponseLoader, AFreshInstanceLoadsTheDefaultAtItsFirstPrepareUnlessARestoreChoseOne)
{
    const auto fingerprint = [] (const AudioPluginAudioProcessor& p)
    {
        // The first 4096 left samples stand for the whole response. That is enough as long as the
        // two responses used here differ in them, which is asserted below.
        return std::vector<float> (p.getEngine().getConvolverSet().responseLeft, p.getEngine().getConvolverSet().responseLeft + 4096);
    };

    auto reference = preparedProcessor (44100.0);
    // Refers into the reference processor, which must therefore live until the end of the test.
    const auto& catalogue = reference->impulseResponses;
    if (catalogue.size() != ImpulseResponseCatalogue::numEntries)
        GTEST_SKIP() << "responses not in this build";
    // Loaded explicitly, so that the expected samples do not depend on the automatic load this
    // test is about.
    reference->loadImpulseResponseAt (ImpulseResponseCatalogue::defaultIndex);
    const auto defaultResponse = fingerprint (*reference);
    reference->loadImpulseResponseAt (5);
    const auto chosenResponse = fingerprint (*reference);
    ASSERT_NE (defaultResponse, chosenResponse);

    auto fresh = preparedProcessor (44100.0);
    EXPECT_EQ (fresh->getEngine().getRateFactor(), 1.0);
    EXPECT_EQ (fingerprint (*fresh), defaultResponse);
    EXPECT_TRUE (fresh->isImpulseResponseLoaded (catalogue.getReference (ImpulseResponseCatalogue::defaultIndex)));

    // A host that tells the rate, restores a project and only then prepares.
    for (const bool rateFirst : { false, true })
    {
        auto restored = std::make_unique<AudioPluginAudioProcessor>();
        if (rateFirst)
            restored->setRateAndBufferSizeDetails (44100.0, 512);
        // Builds the blob a host would hand back: the parameter state as XML in JUCE's binary
        // wrapping, with another response selected.
        auto state = restored->parameters.copyState();
        state.setProperty ("SelectedIR", 5, nullptr);
        juce::MemoryBlock blob;
        restored->copyXmlToBinary (*state.createXml(), blob);
        // When no rate has been given yet, the restored choice has to wait for the prepare below.
        // In both orders the prepare must end with response 5 and not put the default over it.
        restored->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        restored->setRateAndBufferSizeDetails (44100.0, 512);
        restored->prepareToPlay (44100.0, 512);
        EXPECT_EQ (fingerprint (*restored), chosenResponse) << rateFirst;
        EXPECT_FALSE (restored->isImpulseResponseLoaded (catalogue.getReference (ImpulseResponseCatalogue::defaultIndex)));
    }

    // Prepared at another rate, it holds the default for that rate.
    fresh->setRateAndBufferSizeDetails (48000.0, 512);
    fresh->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (fresh->isImpulseResponseLoaded (catalogue.getReference (ImpulseResponseCatalogue::defaultIndex)));
}

// A project moved to another rate, or rendered at one: the response is resampled for it as a
// selection at that rate would, whether or not the host told the base class the rate first.
TEST (ResponseLoader, APrepareAtAnotherRateLoadsTheResponseForIt)
{
    const SyntheticResponse response (250000, SyntheticResponse::noise);
    // The expected samples come from a new processor that knew only this rate, so anything left
    // from an earlier rate in the long-lived one shows as a difference.
    const auto selectedAt = [&response] (double rate)
    {
        auto p = preparedProcessor (rate);
        p->loadImpulseResponse (response.entry());
        return std::vector<float> (p->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft + windowLength);
    };

    auto p = preparedProcessor (44100.0);
    p->loadImpulseResponse (response.entry());

    struct Step { double rate; bool toldFirst; };
    // One processor goes through all steps. The factor runs 2, 1, 4, 1, and the rate is announced
    // to the base class in every other step only.
    for (const auto step : { Step { 96000.0, true }, Step { 48000.0, false }, Step { 192000.0, true }, Step { 44100.0, false } })
    {
        SCOPED_TRACE (step.rate);
        if (step.toldFirst)
            p->setRateAndBufferSizeDetails (step.rate, 512);
        // In the steps without an announcement this argument is the only source of the new rate;
        // the base class still holds an older one.
        p->prepareToPlay (step.rate, 512);
        processSilence (*p, 512);

        EXPECT_EQ (p->getEngine().getRateFactor(), AudioPluginAudioProcessor::rateFactorFor (step.rate));
        // The temporary vector lives until the end of this full expression, so its iterator stays
        // valid during the comparison.
        EXPECT_TRUE (std::equal (p->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft + windowLength, selectedAt (step.rate).begin()));
        if (step.toldFirst)
        {
            EXPECT_TRUE (p->isImpulseResponseLoaded (response.entry()));
        }
    }
}

TEST (ResponseLoader, ALoadBeforeAnySampleRateWaitsForPrepare)
{
    // A single impulse in frame 0, which the two-sample delay moves to index 2, the place checked
    // at the end.
    const SyntheticResponse response (5000, [] (int, int n) { return n == 0 ? 0.75f : 0.0f; });
    // On the heap: the processor's megabytes would overflow a Windows thread's 1 MB stack.
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& p = *owner;
    p.loadImpulseResponse (response.entry());
    // A factor of 0 means that no rate has been set up yet, so the load above is still waiting.
    EXPECT_EQ (p.getEngine().getRateFactor(), 0.0);

    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getEngine().getRateFactor(), 1.0);
    EXPECT_NE (p.getEngine().getConvolverSet().responseLeft[2], 0.0f);
}

TEST (ResponseLoader, APendingLoadHappensEvenWhenOnlyPrepareToPlayGaveTheRate)
{
    const SyntheticResponse response (5000, [] (int, int n) { return n == 0 ? 0.75f : 0.0f; });
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& p = *owner;
    p.loadImpulseResponse (response.entry());

    p.prepareToPlay (48000.0, 256); // no setRateAndBufferSizeDetails first
    // The engine was set up from the argument alone: a factor still at 0 would mean that the
    // pending load never ran.
    EXPECT_EQ (p.getEngine().getRateFactor(), 1.0);
    EXPECT_NE (p.getEngine().getConvolverSet().responseLeft[2], 0.0f);
}

// A host that stops and starts again at the same rate (its transport, a new block size) hears
// the reverb as it was at once: the partitions keep the shape that "Decay" gave them.
TEST (ResponseLoader, StoppingAndStartingAtTheSameRateKeepsTheShapedPartitions)
{
    const SyntheticResponse response (250000, SyntheticResponse::noise);
    // The lambdas below capture nothing and so convert to this plain function pointer.
    struct Case { const char* what; void (*again) (AudioPluginAudioProcessor&); };
    const Case cases[] = {
        { "prepare", [] (AudioPluginAudioProcessor& p) { p.prepareToPlay (44100.0, 256); } },
        { "release, prepare", [] (AudioPluginAudioProcessor& p) { p.releaseResources(); p.prepareToPlay (44100.0, 512); } },
    };
    for (const auto& c : cases)
    {
        auto p = preparedProcessor (44100.0);
        p->loadImpulseResponse (response.entry());
        auto* decay = p->parameters.getParameter ("Decay");
        // The lowest Decay shortens the tail as far as it goes, so shaped partitions differ
        // clearly from ones rebuilt from the stored response.
        decay->setValueNotifyingHost (decay->convertTo0to1 (decay->getNormalisableRange().start));
        processSilence (*p, 13696 + 512);   // one whole pass of the decay shaper

        const auto& set = p->getEngine().getConvolverSet();
        // Copied before the restart, since preparing again might rewrite or replace the set they
        // belong to.
        const std::vector<float> head (set.headLeft.partition (0), set.headLeft.partition (0) + 1024);
        const std::vector<float> tail (set.tailLeft.partition (400), set.tailLeft.partition (400) + 1024);
        const auto shaped = partitionSamples (set.tailLeft.partition (400));
        double shapedEnergy = 0.0, storedEnergy = 0.0;
        for (int i = 0; i < 512; ++i)
        {
            shapedEnergy += shaped[static_cast<size_t> (i)] * shaped[static_cast<size_t> (i)];
            // Tail partition 400 belongs to block 404, that is samples 206848 to 207359. The
            // inverse transform gives 1024 samples, of which the first 512 are compared with them.
            storedEnergy += set.responseLeft[512 * 404 + i] * set.responseLeft[512 * 404 + i];
        }
        // Makes sure there is something to keep: the late tail must have lost at least 30 dB. If
        // it were still unshaped, the equality checks below would pass even after a restart that
        // threw the shape away.
        ASSERT_LT (shapedEnergy, 1.0e-3 * storedEnergy) << "not shaped";

        c.again (*p);
        // Only one block and not a whole pass of the shaper, so partitions rebuilt by the restart
        // would not have had a full pass to regain their shape.
        processSilence (*p, 512);
        const auto& after = p->getEngine().getConvolverSet();
        EXPECT_TRUE (std::equal (head.begin(), head.end(), after.headLeft.partition (0))) << c.what;
        EXPECT_TRUE (std::equal (tail.begin(), tail.end(), after.tailLeft.partition (400))) << c.what;
    }
}

namespace
{
    /** The response's bytes with one header field overwritten: the sample rate of the "fmt "
        chunk or the byte count of the "data" chunk. */
    juce::MemoryBlock withHeaderField (const SyntheticResponse& response, const char* chunk, int offset, juce::uint32 value)
    {
        const auto entry = response.entry();
        // The change is made in a copy, so the synthetic response itself stays as it was and can
        // be loaded unchanged for comparison.
        juce::MemoryBlock bytes (entry.data, static_cast<size_t> (entry.size));
        auto* data = static_cast<char*> (bytes.getData());
        // Chunks start after the 12-byte RIFF header, and each takes 4 bytes of name, 4 of length
        // and its contents. The offset counts from the name: 12 in "fmt " is the sample rate, 4 in
        // "data" is the length field.
        for (int i = 12; i + 8 <= entry.size; i += 8 + static_cast<int> (juce::ByteOrder::littleEndianInt (data + i + 4)))
            if (std::memcmp (data + i, chunk, 4) == 0)
            {
                // WAV fields are little-endian, so the bytes are swapped on a big-endian machine
                // before they are copied in.
                const juce::uint32 little = juce::ByteOrder::swapIfBigEndian (value);
                std::memcpy (data + i + offset, &little, 4);
                return bytes;
            }
        // Without the chunk the bytes go back unchanged, and the recorded failure shows that the
        // caller tested nothing.
        ADD_FAILURE() << "no " << chunk << " chunk";
        return bytes;
    }
}

TEST (ResponseLoader, AbsurdRatesAreRefusedAndTheCurrentResponseStays)
{
    const SyntheticResponse current (5000, SyntheticResponse::noise);
    // A constant against the noise of the current response, so an accepted load cannot leave the
    // samples equal by chance.
    const SyntheticResponse other (50000, [] (int, int) { return 0.25f; });

    struct Case { juce::uint32 rate; bool loads; };
    // 1 Hz made the resampled length overflow an int; 2^31 - 1 Hz asked for gigabytes.
    const Case cases[] = { { 1, false }, { 7999, false }, { 384001, false }, { 2147483647u, false },
                           { 8000, true }, { 384000, true } };

    for (const auto& c : cases)
    {
        auto p = preparedProcessor (48000.0);
        p->loadImpulseResponse (current.entry());
        const std::vector<float> before (p->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft + windowLength);
        // Only the address is kept. A refused load leaves the same set in use, while an accepted
        // one puts another in its place, so address and samples must agree about what happened.
        const auto* playing = &p->getEngine().getConvolverSet();

        const auto bytes = withHeaderField (other, "fmt ", 12, c.rate);
        p->loadImpulseResponse ({ bytes.getData(), static_cast<int> (bytes.getSize()) });

        EXPECT_FALSE (p->isSuspended()) << c.rate;
        EXPECT_EQ (std::equal (before.begin(), before.end(), p->getEngine().getConvolverSet().responseLeft), ! c.loads) << c.rate;
        EXPECT_EQ (&p->getEngine().getConvolverSet() == playing, ! c.loads) << c.rate;
    }
}

TEST (ResponseLoader, AHeaderClaimingMoreAudioThanThereIsLoadsWhatIsThere)
{
    const SyntheticResponse response (30000, SyntheticResponse::noise);
    auto honest = preparedProcessor (48000.0);
    // Loads the same audio with a truthful header, to give the samples that the other processor
    // must match.
    honest->loadImpulseResponse (response.entry());

    // About 4 GB announced: the loader must not size anything from that.
    const auto bytes = withHeaderField (response, "data", 4, 0xfffffff0u);
    auto p = preparedProcessor (48000.0);
    // The size passed here is the true number of bytes; only the header inside claims more.
    p->loadImpulseResponse ({ bytes.getData(), static_cast<int> (bytes.getSize()) });

    // The header's own bytes count as frames too (the loader does not parse chunks), so a few
    // samples of the interpolator's ring-out may follow the real end; nothing else differs.
    const int honestLength = static_cast<int> (30000 / (44100.0 / 48000.0));
    // 30000 frames become 32653 samples at 48000 Hz. Up to there both channels must match exactly,
    // the next 64 are left open, and from 32717 to the end of the window there must be silence.
    for (const auto& side : { std::pair { honest->getEngine().getConvolverSet().responseLeft, p->getEngine().getConvolverSet().responseLeft },
                             std::pair { honest->getEngine().getConvolverSet().responseRight, p->getEngine().getConvolverSet().responseRight } })
    {
        EXPECT_TRUE (std::equal (side.first, side.first + honestLength, side.second));
        EXPECT_TRUE (std::all_of (side.second + honestLength + 64, side.second + windowLength, [] (float x) { return x == 0.0f; }));
    }
}
