#include "ReverbEngine.h"

#include "convolution/ResponseDecoder.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The harmonic shaper's weights, set every block.
    constexpr double evenHarmonicWeight = 6.0;
    constexpr double oddHarmonicWeight = 1.0;

    /** What the harmonic shaper makes of silence: the even harmonics' polynomials are not 0 at
        0, so silence comes out as a constant offset of about -0.182. */
    float shaperOffsetAtRest() noexcept
    {
        HarmonicShaper shaper;
        shaper.loadAmplitudes();
        shaper.evenWeight = evenHarmonicWeight;
        shaper.oddWeight = oddHarmonicWeight;
        return shaper.process (0.0f);
    }

    const float shaperOffset = shaperOffsetAtRest();
}

ReverbEngine::ReverbEngine()
{
    restDriveDcBlocker();
}

double ReverbEngine::tailSecondsAt (double rate) noexcept
{
    // An impulse rings for the tail convolvers' latency and the whole response window, behind
    // the tail alignment (2048 samples at most, modulation swing included) and the longest
    // pre-delay. The low-frequency filters after the drive settle within a few milliseconds of
    // the window's cut, even with every gain up; the allowance leaves room.
    constexpr double alignmentSamples = 2048.0 + 32.0;
    constexpr double longestPreDelaySeconds = 0.080;
    constexpr double filterSettlingSeconds = 0.1;

    // From 80 kHz the convolvers and the alignment count one sample in every rateFactor.
    const double windowSamples = ((TailConvolver::blockSize - 1) + ConvolverSet::responseLength + alignmentSamples) * ResponseDecoder::rateFactorFor (rate);
    const double seconds = windowSamples / rate + longestPreDelaySeconds + filterSettlingSeconds;
    return std::ceil (seconds * 1000.0) / 1000.0;
}

namespace
{
    // Longest delays the chain can ask for, in seconds at the host rate, with room for the
    // four Lagrange taps. One second each would cost 1.8 MB per instance at 44.1 kHz for
    // nothing: no delay of the chain comes near it.
    constexpr int lagrangeMargin = 8;

    int delaySamples (double fs, double seconds) noexcept
    {
        return static_cast<int> (std::ceil (fs * seconds)) + lagrangeMargin;
    }
}

void ReverbEngine::prepare (double sampleRate)
{
    const double fs = sampleRate;
    const auto fsf = static_cast<float> (fs);

    // The partitions stay as the decay shaper left them: a host that stops and starts again
    // (or changes its block size) hears the same reverb at once. A prepare at another rate
    // gets its response resampled anyway.
    crossfade.finishFade();
    crossfade.clearSignal (false);
    playing = false;

    preparedRate = fs;
    lowpassFilter.sampleRate = fsf;
    highpassFilter.sampleRate = fsf;

    const juce::dsp::ProcessSpec spec { fs, 441, 2 };
    for (auto [line, maximumDelay] : { std::pair { &dryDelayLine, delaySamples (fs, 0.0015) },
                                       std::pair { &preDelayLine, delaySamples (fs, 0.080) } })
    {
        line->prepare (spec);
        line->setMaximumDelayInSamples (maximumDelay);
    }
    tailAlignment.prepare (fs, 2048 * static_cast<int> (ResponseDecoder::rateFactorFor (fs)) + lagrangeMargin);

    shaper.loadAmplitudes();

    driveDcBlocker.prepare (fsf, 2.6f);

    hifiCombLeft.prepare (fs, HiFiComb::longestDelay + lagrangeMargin);
    hifiCombRight.prepare (fs, HiFiComb::longestDelay + lagrangeMargin);

    hifiHighpass.prepare (fsf, 22.0f);
    hifiHighpass.k = static_cast<float> (std::sqrt (2.0));
    hifiLowBell.prepare (fsf, 167.0f);
    hifiLowBell.k = 2.0f;
    hifiLowBell.gain = static_cast<float> (std::pow (10.0, -0.135) - 1.0);
    hifiMidBell.prepare (fsf, 525.0f);
    hifiMidBell.k = 0.37037036f;
    hifiMidBell.gain = static_cast<float> (std::pow (10.0, -0.1075) - 1.0);
    hifiShelf.prepare (fsf, 3740.0f, static_cast<float> (std::pow (10.0, 0.125) - 1.0));

    inputRateFilter.prepare (fsf);
    outputRateFilter.prepare (fsf);
    wetRateFilter.prepare (fsf);

    // The tail as hosts count it, in whole samples.
    idleAfter = static_cast<std::uint64_t> (std::llround (tailSecondsAt (fs) * fs));
}

void ReverbEngine::reset()
{
    crossfade.finishFade();
    clearSignalState();
    playing = false;
}

void ReverbEngine::clearSignalState() noexcept
{
    crossfade.clearSignal (false);

    lowpassFilter.reset();
    highpassFilter.reset();
    tailAlignment.reset();

    dryDelayLine.reset();
    preDelayLine.reset();
    hifiCombLeft.reset();
    hifiCombRight.reset();

    hifiHighpass.reset();
    hifiLowBell.reset();
    hifiMidBell.reset();
    hifiShelf.reset();

    restDriveDcBlocker();

    headFeedCounter = 0;

    inputRateFilter.reset();
    outputRateFilter.reset();
    wetRateFilter.reset();

    // Smoothers follow parameters, not audio, so they normally keep their values; one that has
    // taken in a non-finite target would never leave it, so it restarts at its target.
    for (auto* smoother : { &inputGain, &outputGain, &preDelay, &mix, &bypass })
        if (! std::isfinite (smoother->current))
            smoother->current = smoother->target;
}

void ReverbEngine::restDriveDcBlocker() noexcept
{
    // A constant input c holds the high-pass at s1 = 0, s2 = c, where its output is exactly 0.
    // From cleared states it would pass the shaper's offset as a step and let it die away over
    // a fifth of a second: a thump at every start.
    for (int channel = 0; channel < 2; ++channel)
    {
        driveDcBlocker.s1[channel] = 0.0f;
        driveDcBlocker.s2[channel] = shaperOffset;
    }
}

namespace
{
    bool allFinite (const float* samples, int numSamples) noexcept
    {
        return std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); });
    }
}

namespace
{
    /** Samples at the start of the block that are 0 on both channels. */
    int leadingSilence (const float* left, const float* right, int numSamples) noexcept
    {
        int n = 0;
        while (n < numSamples && left[n] == 0.0f && right[n] == 0.0f)
            ++n;
        return n;
    }

    /** Samples at the end of the block that are 0 on both channels. */
    int trailingSilence (const float* left, const float* right, int numSamples) noexcept
    {
        int n = numSamples;
        while (n > 0 && left[n - 1] == 0.0f && right[n - 1] == 0.0f)
            --n;
        return numSamples - n;
    }
}

void ReverbEngine::process (float* left, float* right, int numSamples, const ReverbSettings& settings) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (! playing.load (std::memory_order_relaxed))
        playing.store (true);

    // A response offered since the last block starts here; after the tail nothing is heard
    // from the convolvers, so it simply takes over.
    crossfade.beginBlock (idle);

    // The rate prepare() stored: the host's current rate.
    const double rate = preparedRate;
    const bool prepared = rate > 0.0;

    // Switches, bypass and mix targets
    bypass.target = settings.hostBypassed ? 0.0f : 1.0f - settings.bypass;
    mixCurve = 5.0f;
    mix.target = settings.mix;

    // Tone-filter cutoffs
    if (prepared)
    {
        lowpassFilter.setCutoff (settings.lowpass);
        highpassFilter.setCutoff (settings.highpass);
    }

    // From rateFactor 2 on the convolvers run at the response's spacing, one host sample in
    // every rateFactor (the head-feed counter picks which).
    const double rateFactor = crossfade.current().rateFactor;
    const auto wholeRateFactor = static_cast<std::uint64_t> (rateFactor);
    const bool decimated = wholeRateFactor >= 2;
    const float responseSpacing = decimated ? static_cast<float> (wholeRateFactor) : 1.0f;

    // Tail alignment, modulation and dry delay
    tailAlignment.setBlock (rate, settings.modulate, responseSpacing);
    dryDelay = static_cast<float> (rate * 0.001 * 1.5);

    // Pre-delay target
    preDelay.target = static_cast<float> (rate * 0.001 * settings.preDelay);

    // Drive and harmonic weights
    shaper.evenWeight = evenHarmonicWeight;
    shaper.oddWeight = oddHarmonicWeight;
    drive = static_cast<double> (settings.drive);

    // Gain targets
    inputGain.target = std::pow (10.0f, settings.inputGain * 0.05f);
    outputGain.target = std::pow (10.0f, settings.outputGain * 0.05f);

    // Decay shaping of the partitions that fall due in this block; the shaper counts the
    // samples the convolvers take
    crossfade.advanceDecay (decimated ? countFed (numSamples, wholeRateFactor) : numSamples, settings.decay);

    // HiFi widening combs
    for (auto* comb : { &hifiCombLeft, &hifiCombRight })
    {
        comb->size = 100.0f;
        comb->amount = 0.75f;
    }

    if (! prepared || numSamples <= 0)
        return;

    BlockConstants block;
    block.hifiOn = settings.hifi;
    block.rateFilters = rateFactor != 1.0;
    block.wholeRateFactor = wholeRateFactor;
    block.decimated = decimated;
    block.stuffingGain = responseSpacing;
    block.driveSingle = static_cast<float> (drive);
    block.compensation = static_cast<float> (juce::jmax (
        0.2, 1.0 / ((drive - 1.0) * 2.0408163265306123 * 6.98232404077 * 0.01 + 0.143)));
    // exp is a coefficient function: evaluated in double, stored in single.
    block.e = static_cast<float> (std::exp (5.0));
    block.mixDenominator = static_cast<float> (static_cast<double> (block.e) - 1.0);

    // The dry delay holds for the whole block: set it once rather than at every pop.
    dryDelayLine.setDelay (dryDelay);

    const int leading = leadingSilence (left, right, numSamples);
    const bool silent = leading == numSamples;

    if (idle && silent)
    {
        skipSilence (numSamples, block);
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    // Waking: the samples before the first sound are still silence past the tail.
    const int stillQuiet = idle ? leading : 0;
    idle = false;
    silentSamples = silent ? silentSamples : 0;
    silentSamples += static_cast<std::uint64_t> (trailingSilence (left, right, numSamples));

    for (int spanStart = 0; spanStart < numSamples; spanStart += spanLength)
    {
        const int spanSamples = std::min (spanLength, numSamples - spanStart);
        const auto feedCounter = headFeedCounter;
        const int numFed = takeInput (left + spanStart, right + spanStart, spanSamples, block);
        convolveSpan (spanSamples, numFed, feedCounter, block);
        finishSpan (left + spanStart, right + spanStart, spanSamples, block);
    }

    // Finite input can still overflow inside the chain (a stretch near the float limit). The
    // block then goes out silent and the chain starts afresh with the same response.
    if (! allFinite (left, numSamples) || ! allFinite (right, numSamples))
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        clearSignalState();
    }

    juce::FloatVectorOperations::clear (left, stillQuiet);
    juce::FloatVectorOperations::clear (right, stillQuiet);

    // Silent for longer than the tail: what is left is far below anything the tail accounts
    // for. From here the output is zeros and the chain rests. The convolvers hold nothing but
    // zeros by now; they are cleared all the same, because resting only moves their place in
    // the block on. The filters keep their states: silence would leave them where they are (a
    // filter that rounding holds just off its resting point stays there) or let them die away
    // to nothing.
    if (silentSamples > idleAfter)
    {
        const auto quiet = static_cast<int> (std::min<std::uint64_t> (silentSamples - idleAfter, static_cast<std::uint64_t> (numSamples)));
        juce::FloatVectorOperations::clear (left + numSamples - quiet, quiet);
        juce::FloatVectorOperations::clear (right + numSamples - quiet, quiet);
        crossfade.clearSignal (true);
        idle = true;
    }
}

void ReverbEngine::skipSilence (int numSamples, const BlockConstants& block) noexcept
{
    inputGain.skip (numSamples);
    preDelay.skip (numSamples);
    mix.skip (numSamples);
    outputGain.skip (numSamples);
    bypass.skip (numSamples);
    tailAlignment.skipSilence (numSamples);

    // The convolvers take one sample in every rateFactor from 88.2 kHz up, as takeInput() feeds them.
    const int numFed = block.decimated ? countFed (numSamples, block.wholeRateFactor) : numSamples;

    // The head-feed counter goes round as takeInput() turns it.
    const auto samples = static_cast<std::uint64_t> (numSamples);
    const auto whole = block.wholeRateFactor;
    if (whole <= 1)
        headFeedCounter = 0;
    else if (headFeedCounter >= whole)
        headFeedCounter = (samples - 1) % whole;
    else
        headFeedCounter = (headFeedCounter + samples) % whole;

    crossfade.skipSilence (numFed);
}

namespace
{
    /** The first of the coming samples that the head-feed counter, standing at counter, lets
        through: it does so at 0, and wraps to 0 once it reaches the factor. */
    int firstFed (std::uint64_t counter, std::uint64_t factor) noexcept
    {
        return counter == 0 ? 0 : (counter < factor ? static_cast<int> (factor - counter) : 1);
    }
}

int ReverbEngine::countFed (int numSamples, std::uint64_t wholeRateFactor) const noexcept
{
    const int first = firstFed (headFeedCounter, wholeRateFactor);
    const auto factor = static_cast<int> (wholeRateFactor);
    return first < numSamples ? (numSamples - first + factor - 1) / factor : 0;
}

int ReverbEngine::takeInput (const float* left, const float* right, int numSamples,
                             const BlockConstants& block) noexcept
{
    inputGain.next (span.inputGain, numSamples);

    if (block.decimated)
    {
        // Both convolvers take the band-limited input at the response's spacing.
        RateChangeFilter::Lanes filter (inputRateFilter);
        int fed = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = span.inputGain[i];
            const float xL = left[i] * g;
            const float xR = right[i] * g;
            span.gainedLeft[i] = xL;
            span.gainedRight[i] = xR;

            const auto h = filter.process (lanes::stereo (xL, xR));
            if (headFeedCounter == 0)
            {
                span.headLeft[fed] = h[0];
                span.headRight[fed] = h[1];
                ++fed;
            }
            if (++headFeedCounter >= block.wholeRateFactor)
                headFeedCounter = 0;
        }
        filter.store (inputRateFilter);
        return fed;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Input gain
        const float g = span.inputGain[i];
        const float xL = left[i] * g;
        const float xR = right[i] * g;
        span.gainedLeft[i] = xL;
        span.gainedRight[i] = xR;

        // Head feed: through the rate-change filter, one real sample in every rateFactor
        float hL = xL, hR = xR;
        if (block.rateFilters)
            inputRateFilter.process (hL, hR);
        if (headFeedCounter != 0)
            hL = hR = 0.0f;
        ++headFeedCounter;
        span.headLeft[i] = hL;
        span.headRight[i] = hR;

        // Head-feed counter wraps here: nothing between the feed and the end of the sample reads it
        if (headFeedCounter >= block.wholeRateFactor)
            headFeedCounter = 0;
    }
    return numSamples;
}

void ReverbEngine::convolveSpan (int numSamples, int numFed, std::uint64_t feedCounter,
                                const BlockConstants& block) noexcept
{
    if (! block.decimated)
    {
        // Head from the head feed, tail from the gained input
        crossfade.process (span.headLeft, span.headRight, span.gainedLeft, span.gainedRight, span.headLeft,
                           span.headRight, span.tailLeft, span.tailRight, numSamples);
        return;
    }

    // Head and tail take the same band-limited feed.
    crossfade.process (span.headLeft, span.headRight, span.headLeft, span.headRight, span.headLeft, span.headRight,
                       span.tailLeft, span.tailRight, numFed);

    // Back to the host rate: each output on the host sample that took its input, zeros in
    // between, scaled by the factor to keep the level; wetRateFilter removes the images. From
    // the back, so that nothing is overwritten before it has moved.
    const auto factor = static_cast<int> (block.wholeRateFactor);
    const int first = firstFed (feedCounter, block.wholeRateFactor);
    const float gain = block.stuffingGain;
    int fed = numFed;
    for (int i = numSamples; --i >= 0;)
    {
        const bool taken = i >= first && (i - first) % factor == 0;
        if (taken)
            --fed;

        for (auto* buffer : { span.headLeft, span.headRight, span.tailLeft, span.tailRight })
            buffer[i] = taken ? buffer[fed] * gain : 0.0f;
    }
    jassert (fed == 0);
}

void ReverbEngine::finishSpan (float* left, float* right, int numSamples, BlockConstants& block) noexcept
{
    // Each stage runs over the whole span before the next one starts, every block keeping its own
    // per-sample order, so the bits are those of one sample at a time. The tail buffers are read
    // once, at the top of the first pass, and then carry the wet signal through the drive stage.
    // The filters of a pass run both channels in vector lanes and the delay lines are read
    // inline (DelayLineSpan), their states held in registers for the span and written back at
    // its end.
    float* const wetLeft = span.tailLeft;
    float* const wetRight = span.tailRight;

    // Tail alignment behind the head, and modulation
    tailAlignment.process (wetLeft, wetRight, numSamples);

    // Head plus tail, at -24 dB
    for (int i = 0; i < numSamples; ++i)
    {
        wetLeft[i] = (wetLeft[i] + span.headLeft[i]) * 0.06309573f;
        wetRight[i] = (wetRight[i] + span.headRight[i]) * 0.06309573f;
    }

    // The convolvers' zero-stuffed output back to a band-limited signal at the host rate,
    // before anything bends it
    if (block.decimated)
        wetRateFilter.processRun (wetLeft, wetRight, wetLeft, wetRight, numSamples);

    // HiFi voicing: widening comb on the side signal, then the fixed equaliser
    if (block.hifiOn)
    {
        StereoSvf::Lanes highpass (hifiHighpass), lowBell (hifiLowBell), midBell (hifiMidBell);
        StereoShelf::Lanes shelf (hifiShelf);
        HiFiComb::Span combLeft (hifiCombLeft), combRight (hifiCombRight);
        const float amount = hifiCombLeft.amount;

        for (int i = 0; i < numSamples; ++i)
        {
            const float wetL = wetLeft[i];
            const float wetR = wetRight[i];
            const float cL = combLeft.process (wetL);
            const float cR = combRight.process (wetR);
            const float mid = (wetR + wetL) * 0.5f;
            const float side = (cL - cR) * 0.5f * amount;
            auto lr = lanes::stereo (mid + 2.0f * side, mid - 2.0f * side);
            lr = highpass.highpass (lr);
            lr = lowBell.bell (lr);
            lr = midBell.bell (lr);
            lr = shelf.process (lr);
            wetLeft[i] = lr[0];
            wetRight[i] = lr[1];
        }

        combLeft.store();
        combRight.store();
        highpass.store (hifiHighpass);
        lowBell.store (hifiLowBell);
        midBell.store (hifiMidBell);
        shelf.store (hifiShelf);
    }

    // Drive: saturation, then added harmonics
    for (int i = 0; i < numSamples; ++i)
    {
        wetLeft[i] = std::tanh (wetLeft[i] * 0.5f * 0.323375f * block.driveSingle);
        wetRight[i] = std::tanh (wetRight[i] * 0.5f * 0.323375f * block.driveSingle);
    }
    shaper.processSpan (wetLeft, numSamples);
    shaper.processSpan (wetRight, numSamples);

    // The smoothers' steps, and the dry gain's exp while the mix moves, ahead of the loop:
    // each is a chain of its own from sample to sample, and settled they cost nothing.
    preDelay.next (span.preDelay, numSamples);
    mix.next (span.mix, numSamples);
    outputGain.next (span.outputGain, numSamples);
    bypass.next (span.bypass, numSamples);
    const float curve = mixCurve;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = span.mix[i];
        if (m != block.lastMix)
        {
            block.lastMix = m;
            block.lastDryGain = (block.e - static_cast<float> (std::exp (static_cast<double> (curve * m)))) / block.mixDenominator;
        }
        span.dryGain[i] = block.lastDryGain;
    }

    StereoSvf::Lanes dcBlocker (driveDcBlocker), lowpass (lowpassFilter), highpass (highpassFilter);
    const auto compensation = lanes::broadcast (block.compensation);
    LagrangeSpan preDelayed (preDelayLine), dry (dryDelayLine);

    // The filters' recurrences leave room that the delay lines and the mix fill.
    for (int i = 0; i < numSamples; ++i)
    {
        // Drive: the offset the harmonics leave is blocked
        const auto y = dcBlocker.highpass (lanes::stereo (wetLeft[i], wetRight[i]));

        // Drive compensation, then the low-pass and high-pass tone filters
        const auto f = highpass.highpass (lowpass.lowpass (compensation * y));
        const float fL = f[0];
        const float fR = f[1];
        const float xL = span.gainedLeft[i];
        const float xR = span.gainedRight[i];

        // Pre-delay of the wet signal
        preDelayed.push (0, fL);
        preDelayed.push (1, fR);
        const float p = span.preDelay[i];
        // Once the smoother has settled p repeats: setting the same delay again changes nothing
        if (p != block.lastPreDelay && p >= 0.0f)
        {
            preDelayed.setDelay (p);
            block.lastPreDelay = p;
        }
        const float pL = preDelayed.pop (0);
        const float pR = preDelayed.pop (1);

        // Dry path, delayed by the reported latency
        dry.push (0, xL);
        dry.push (1, xR);
        const float qL = dry.pop (0);
        const float qR = dry.pop (1);

        // Mix: dry on an exponential law, wet linear; then output gain
        const float m = span.mix[i];
        const float dryGain = span.dryGain[i];
        const float v = span.outputGain[i];
        float outL = (qL * dryGain + pL * m) * v;
        float outR = (qR * dryGain + pR * m) * v;

        // Bypass crossfade against the dry path, so that bypassing keeps the reported latency
        const float b = span.bypass[i];
        outL = b * (outL - qL) + qL;
        outR = b * (outR - qR) + qR;

        // Output rate-change filter: in a pass of its own over the span, below (the wet
        // signal has been read at this sample, so its buffers hold the output meanwhile)
        if (block.rateFilters)
        {
            wetLeft[i] = outL;
            wetRight[i] = outR;
            continue;
        }

        // Right last: a mono buffer keeps the right-hand computation
        left[i] = outL;
        right[i] = outR;
    }

    dcBlocker.store (driveDcBlocker);
    lowpass.store (lowpassFilter);
    highpass.store (highpassFilter);
    preDelayed.store();
    dry.store();

    if (block.rateFilters)
        outputRateFilter.processRun (wetLeft, wetRight, left, right, numSamples);
}
