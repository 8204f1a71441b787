/*
 * Renders a design's response on a background thread and turns it into a spectrogram and three
 * measurements. show() leaves the design with the Worker, which validates and renders it, calls
 * read() and posts the result to deliver() on the message thread, where it is stored for paint().
 * Only the pending design, behind its lock, and the closing flag are written by one thread while
 * the other may look at them. Within a reading, all measurements draw frames from one Spectra
 * object and its single buffer, so they have to run one after another.
 */
#include "DesignPicture.h"

#include "DesignArt.h"
#include "convolution/MemoryPages.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace sg = quillon::springgen;

namespace
{
constexpr int fftOrder = 9;
constexpr int fftSize = 1 << fftOrder;
constexpr float floorDb = 50.0f;   // the picture's range under its loudest point

/** Hann-windowed power spectra of one signal, frame by frame. */
class Spectra
{
public:
    // The buffer is twice the transform's length because JUCE's frequency-only transform needs
    // that much room to work in place.
    explicit Spectra (std::vector<float> signal) : x (std::move (signal)), window ((size_t) fftSize), buffer ((size_t) fftSize * 2)
    {
        for (int i = 0; i < fftSize; ++i)
            window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize));
    }

    // In samples, not frames.
    size_t length() const noexcept { return x.size(); }

    /** Power in bins 0 .. fftSize / 2 of the frame starting at `start` (silence outside the signal). */
    const float* frame (long start)
    {
        // The last call left its spectrum here, so the buffer is cleared before the samples go in.
        // A negative start leaves leading zeros: at -256 the signal's first sample lands at index
        // 256, the window's centre.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        for (long i = std::max (0L, -start); i < fftSize && start + i < (long) x.size(); ++i)
            buffer[(size_t) i] = x[(size_t) (start + i)] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (buffer.data());
        for (int k = 0; k <= fftSize / 2; ++k)
            buffer[(size_t) k] *= buffer[(size_t) k];
        // The pointer is into the shared buffer, so the next call overwrites what it shows;
        // callers use up one frame before asking for another.
        return buffer.data();
    }

private:
    std::vector<float> x, window, buffer;
    juce::dsp::FFT fft { fftOrder };
};

double bandPower (const float* power, double loHz, double hiHz, double binHz)
{
    double sum = 0.0;
    // Only bins whose centres lie inside the band count. With 93.75 Hz bins (48 kHz), 700 to 1400
    // Hz takes bins 8 to 14, as 7.47 rounds up and 14.93 rounds down.
    for (int k = (int) std::ceil (loHz / binHz); k <= (int) std::floor (hiHz / binHz) && k <= fftSize / 2; ++k)
        sum += power[k];
    return sum;
}

juce::Colour shade (float level)   // 0 = the floor, 1 = the loudest point
{
    // Two ramps that meet at sage: level 0.25 is halfway from well to sage, and 0.75 halfway from
    // sage to cream.
    return level < 0.5f ? DesignArt::well.interpolatedWith (DesignArt::sage, level * 2.0f)
                        : DesignArt::sage.interpolatedWith (DesignArt::creamText, level * 2.0f - 1.0f);
}

juce::Image spectrogram (Spectra& spectra, double rate, int width, int height)
{
    const double binHz = rate / fftSize;
    // Samples per column, kept fractional so that rounding does not add up across the picture: 0.3
    // s at 48 kHz over 500 columns is 28.8.
    const double hop = DesignPicture::pictureSeconds * rate / width;
    std::vector<float> db ((size_t) (width * height));
    float loudest = -300.0f;
    for (int c = 0; c < width; ++c)
    {
        // Starting half a frame early centres the window on the column's time, so column 0 shows
        // the onset itself.
        const auto* power = spectra.frame (std::lround (c * hop) - fftSize / 2);
        for (int r = 0; r < height; ++r)
        {
            // Each row samples the middle of its frequency strip. At 48 kHz and 300 rows, row 0 is
            // 10 Hz, or bin 0.107, and the power is blended between bins 0 and 1. Reading power[k
            // + 1] needs the picture's top frequency to stay below half the sample rate.
            const double bin = (r + 0.5) / height * DesignPicture::pictureTopHz / binHz;
            const auto k = (int) bin;
            const auto f = (float) (bin - k);
            const float p = power[k] * (1.0f - f) + power[k + 1] * f;
            // The lower limit keeps the logarithm finite for silent bins, at -300 dB.
            const float level = 10.0f * std::log10 (std::max (p, 1.0e-30f));
            db[(size_t) (c * height + r)] = level;
            loudest = std::max (loudest, level);
        }
    }

    // A software image keeps its pixels in ordinary memory, which suits drawing them away from the
    // message thread.
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r)
        {
            // Needs the loudest level of the whole picture, hence the second pass. The loudest
            // point gives 1, 25 dB under it 0.5, and 50 dB or more under it 0.
            const float level = juce::jlimit (0.0f, 1.0f, (db[(size_t) (c * height + r)] - loudest + floorDb) / floorDb);
            // Row 0 is the lowest frequency while image y grows downwards, so the rows are
            // flipped.
            pixels.setPixelColour (c, height - 1 - r, shade (level));
        }
    return image;
}

/** The strongest periodicity of the 150-1500 Hz envelope between 15 and 200 ms, like a listener
    counting the echoes. */
double echoSpacingMs (Spectra& spectra, double rate)
{
    constexpr int hop = 32;
    const double binHz = rate / fftSize;
    // At most the first 1.2 s is used. At 48 kHz a hop of 32 is 0.67 ms, giving up to 1800 frames.
    const auto frames = (int) (std::min ((double) spectra.length(), 1.2 * rate) / hop);
    std::vector<double> envelope ((size_t) frames);
    for (int j = 0; j < frames; ++j)
        envelope[(size_t) j] = std::sqrt (bandPower (spectra.frame ((long) j * hop), 150.0, 1500.0, binHz));

    // Each frame against the 80 ms around it: the echoes stand out of the decay.
    const int half = (int) std::lround (0.04 * rate / hop);
    std::vector<double> prefix ((size_t) frames + 1, 0.0), rel;
    // Running sums make each local mean one subtraction, whatever the length of its window.
    for (int j = 0; j < frames; ++j)
        prefix[(size_t) j + 1] = prefix[(size_t) j] + envelope[(size_t) j];
    double slowest = 0.0;
    std::vector<double> slow ((size_t) frames);
    for (int j = 0; j < frames; ++j)
    {
        // The window is cut at both ends of the signal, so the mean divides by the frames really
        // covered. In the middle at 48 kHz that is 60 on each side plus the frame itself, 121.
        const int lo = std::max (0, j - half), hi = std::min (frames, j + half + 1);
        slow[(size_t) j] = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (hi - lo);
        slowest = std::max (slowest, slow[(size_t) j]);
    }
    for (int j = 0; j < frames; ++j)
        if (slow[(size_t) j] > 1.0e-3 * slowest)
            rel.push_back (envelope[(size_t) j] / slow[(size_t) j] - 1.0);

    const auto n = (int) rel.size();
    const auto lag0 = (int) std::ceil (0.015 * rate / hop), lag1 = (int) (0.2 * rate / hop);
    std::vector<double> ac ((size_t) lag1 + 2, 0.0);
    // One lag more is computed at each end than is searched, so that every candidate has both
    // neighbours; that is also why `ac` holds lag1 + 2 values. At 48 kHz the search covers lags 23
    // to 300.
    for (int lag = lag0 - 1; lag <= lag1 + 1 && lag < n; ++lag)
        for (int j = 0; j + lag < n; ++j)
            ac[(size_t) lag] += rel[(size_t) j] * rel[(size_t) (j + lag)];

    // The first clear peak: with several springs their common multiples can rise higher still.
    std::vector<int> peaks;
    double highest = 0.0;
    for (int lag = lag0; lag <= lag1 && lag + 1 < n; ++lag)
        if (ac[(size_t) lag] > ac[(size_t) lag - 1] && ac[(size_t) lag] >= ac[(size_t) lag + 1] && ac[(size_t) lag] > 0.0)
        {
            peaks.push_back (lag);
            highest = std::max (highest, ac[(size_t) lag]);
        }
    int best = 0;
    for (auto lag : peaks)
        if (ac[(size_t) lag] >= 0.6 * highest)
        {
            best = lag;
            break;
        }
    if (best == 0)
        return 0.0;
    // Between frames: the parabola through the peak and its neighbours.
    const double a = ac[(size_t) best - 1], b = ac[(size_t) best], c = ac[(size_t) best + 1];
    // For a = 6, b = 10, c = 8 the offset is 0.5 * -2 / -6 = 0.17 towards the higher neighbour.
    // With best = 84 at 48 kHz that gives 84.17 * 32 / 48000 s, about 56.1 ms.
    const double offset = (a - 2.0 * b + c) < 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return 1000.0 * (best + offset) * hop / rate;
}

/** Mid-band (700-1400 Hz) T60 from the Schroeder decay, fitted from -5 to -35 dB. */
double decaySeconds (Spectra& spectra, double rate)
{
    constexpr int hop = fftSize / 2;
    const double binHz = rate / fftSize;
    const auto frames = (int) (spectra.length() / hop);
    std::vector<double> edc ((size_t) frames);
    for (int j = 0; j < frames; ++j)
        edc[(size_t) j] = bandPower (spectra.frame ((long) j * hop), 700.0, 1400.0, binHz);
    // Summing from the end turns each frame's energy into the energy still to come, a curve that
    // never rises. That steadies the fit against single echoes.
    for (int j = frames - 1; j-- > 0;)
        edc[(size_t) j] += edc[(size_t) j + 1];
    if (frames < 2 || edc[0] <= 0.0)
        return 0.0;

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int j = 0; j < frames; ++j)
    {
        // Relative to the total energy, so the curve starts at 0 dB and loudness does not matter.
        const double level = 10.0 * std::log10 (std::max (edc[(size_t) j] / edc[0], 1.0e-300));
        if (level > -5.0)
            continue;
        // The curve never rises, so no later frame can come back into the range.
        if (level < -35.0)
            break;
        const double t = (double) j * hop / rate;
        sx += t; sy += level; sxx += t * t; sxy += t * level;
        ++count;
    }
    // Least-squares slope in dB per second; one point alone defines no line. A slope of -25 gives
    // 60 / 25 = 2.4 s, and 0 stands for no measurable decay.
    const double slope = count > 1 ? (count * sxy - sx * sy) / (count * sxx - sx * sx) : 0.0;
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

/** Where the band of the first second ends: 12 dB under its peak, spectrum smoothed in thirds
    of an octave. */
double topKHz (Spectra& spectra, double rate)
{
    constexpr int hop = fftSize / 2;
    const double binHz = rate / fftSize;
    std::vector<double> sum (fftSize / 2 + 1, 0.0);
    // Only whole frames inside the first second are added, so a signal shorter than one frame adds
    // nothing.
    for (long start = 0; start + fftSize <= (long) std::min ((double) spectra.length(), rate); start += hop)
    {
        const auto* power = spectra.frame (start);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += power[k];
    }
    std::vector<double> smooth (sum.size(), 0.0);
    for (size_t k = 1; k < sum.size(); ++k)
    {
        // A sixth of an octave each way: bin 10 averages bins 9 to 11, while bin 1 stands alone.
        // Bin 0 is left out, as constant offset is no part of the band.
        const auto lo = std::max<size_t> (1, (size_t) std::ceil ((double) k * std::pow (2.0, -1.0 / 6.0)));
        const auto hi = std::min (sum.size() - 1, (size_t) std::floor ((double) k * std::pow (2.0, 1.0 / 6.0)));
        for (size_t j = lo; j <= hi; ++j)
            smooth[k] += sum[j] / (double) (hi - lo + 1);
    }
    size_t peak = 1;
    // The peak is looked for between 50 Hz and 10 kHz, but the edge search below may run on to the
    // last bin.
    for (size_t k = 1; k < smooth.size() && (double) k * binHz <= 10000.0; ++k)
        if ((double) k * binHz >= 50.0 && smooth[k] > smooth[peak])
            peak = k;
    // 12 dB down is a power factor of 10^-1.2, about 0.063.
    const double edge = smooth[peak] * std::pow (10.0, -1.2);
    for (size_t k = peak; k + 1 < smooth.size(); ++k)
        if (smooth[k + 1] < edge)
        {
            const double a = std::log10 (smooth[k] / edge), b = std::log10 (std::max (smooth[k + 1], 1.0e-300) / edge);
            // The crossing is interpolated on a logarithmic scale. With bin 43 at 3 dB above the
            // edge and bin 44 at 1 dB below it, the crossing is 43.75 bins, or 4.1 kHz at 48 kHz.
            return ((double) k + a / (a - b)) * binHz / 1000.0;
        }
    // A band that never falls that far is taken to reach half the sample rate, 24 kHz at 48 kHz.
    return rate / 2000.0;
}
}

juce::String DesignPicture::Reading::describe() const
{
    // paint() splits this sentence at its commas and at the word "chirps", so a new wording has to
    // be matched there.
    return "Echoes every " + juce::String (juce::roundToInt (echoMs)) + " ms, decays in " + juce::String (decaySec, 1)
         + " s, chirps up to " + juce::String (topKHz, 1) + " kHz";
}

DesignPicture::Reading DesignPicture::read (const sg::StereoResponse& response, int width, int height)
{
    // Both channels must be equally long, since the left one's size governs the loop.
    std::vector<float> mono (response.left.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (response.left[i] + response.right[i]);
    Spectra spectra (std::move (mono));

    Reading r;
    r.picture = spectrogram (spectra, response.rate, width, height);
    r.echoMs = echoSpacingMs (spectra, response.rate);
    r.decaySec = decaySeconds (spectra, response.rate);
    r.topKHz = topKHz (spectra, response.rate);
    return r;
}

class DesignPicture::Worker : public juce::Thread
{
public:
    // Below the loader's priority: what is heard comes before what is seen.
    explicit Worker (DesignPicture& picture) : juce::Thread ("Spring picture"), owner (&picture) { startThread (Priority::low); }

    // A render under way is abandoned: closing the editor does not wait for it.
    ~Worker() override
    {
        // Set before stopThread(), because the renderer watches this flag and not the thread's own
        // exit signal. stopThread() then also wakes a thread that is waiting for work.
        closing = true;
        stopThread (10000);
    }

    void ask (const sg::Design& design)
    {
        {
            const juce::ScopedLock hold (lock);
            // Overwrites a design not yet picked up, which is how those in between are skipped.
            pending = design;
        }
        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::optional<sg::Design> design;
            {
                const juce::ScopedLock hold (lock);
                // Takes the design and empties the slot in one step, so the lock is free during
                // the long render.
                design.swap (pending);
            }
            if (! design.has_value())
            {
                // A notify() that comes between the swap and this wait is remembered by the
                // thread's event, so the new design is not missed.
                wait (-1);
                continue;
            }
            const auto valid = sg::validated (*design);
            // A design that fails validation delivers nothing, and the previous picture stays up.
            if (! valid.has_value())
                continue;
            if (! sg::render (sg::unitFor (*valid), sg::kFileRate, workspace, response, &closing))
                return;
            auto reading = read (response, 500, 300);
            // Kept for the next reading, but not resident in between: a picture is read only
            // when a design moves.
            workspace.forEachArray ([] (void* data, std::size_t bytes) { MemoryPages::release (data, bytes); });
            // Has to follow read(), which has by now put all it needs into `reading`. Capacity
            // rather than size covers the whole allocation.
            MemoryPages::release (response.left.data(), response.left.capacity() * sizeof (float));
            MemoryPages::release (response.right.data(), response.right.capacity() * sizeof (float));
            if (threadShouldExit())
                return;
            // The picture may be gone when the message runs; the safe pointer is then null and the
            // result is dropped. The design travels as it was asked for, not in its validated
            // form.
            juce::MessageManager::callAsync ([target = owner, shownDesign = *design, reading]() mutable {
                if (auto* picture = target.getComponent())
                    picture->deliver (shownDesign, std::move (reading));
            });
        }
    }

private:
    const juce::Component::SafePointer<DesignPicture> owner;
    juce::CriticalSection lock;   // held only to hand a design over
    std::optional<sg::Design> pending;
    std::atomic<bool> closing { false };
    // The generator's tens of megabytes, reused: freed after every reading, they would stay in
    // this thread's allocator pool.
    sg::Workspace workspace;
    sg::StereoResponse response;
};

DesignPicture::DesignPicture()
{
    setTitle ("Response picture");
    setInterceptsMouseClicks (false, false);
    worker = std::make_unique<Worker> (*this);
}

DesignPicture::~DesignPicture()
{
    // Ends the thread first, while the component is still whole.
    worker.reset();
}

void DesignPicture::show (const sg::Design& design)
{
    // Compared with the last request rather than the design on show: going from A to B and back to
    // A while A is still displayed must ask for A again, or B would stay.
    if (design == requested)
        return;
    requested = design;
    worker->ask (design);
}

void DesignPicture::deliver (const sg::Design& design, Reading newReading)
{
    reading = std::move (newReading);
    shown = design;
    setDescription (reading.describe());
    repaint();
    // Called last, so a listener already finds the new reading and its design in place.
    if (onReading)
        onReading();
}

std::unique_ptr<juce::AccessibilityHandler> DesignPicture::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

void DesignPicture::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    const auto caption = area.removeFromBottom (50.0f);

    g.setColour (DesignArt::ink);
    g.fillRoundedRectangle (area, 8.0f);
    const auto inner = area.reduced (5.0f);
    g.setColour (DesignArt::well);
    g.fillRoundedRectangle (inner, 5.0f);
    if (reading.picture.isValid())
        g.drawImage (reading.picture, inner.reduced (3.0f), juce::RectanglePlacement::stretchToFit);

    g.setColour (DesignArt::creamText.withAlpha (0.8f));
    g.setFont (DesignArt::lettering (false, 15.0f, 0.08f));
    const auto labels = inner.reduced (10.0f, 6.0f).toNearestInt();
    // These labels are fixed text and have to follow pictureTopHz and pictureSeconds.
    g.drawText ("6 KHZ", labels, juce::Justification::topLeft, false);
    g.drawText ("300 MS", labels, juce::Justification::bottomRight, false);

    if (reading.picture.isValid())
    {
        // The screen reader's sentence, on two lines.
        const auto text = reading.describe();
        g.setColour (DesignArt::ink);
        g.setFont (DesignArt::lettering (false, 19.0f, 0.04f));
        auto lines = caption.toNearestInt().withTrimmedTop (4);
        // The first line keeps echoes and decay; the second, taken after the second comma, reads
        // "chirps up to 4.1 kHz".
        g.drawText (text.upToFirstOccurrenceOf (", chirps", false, false), lines.removeFromTop (lines.getHeight() / 2),
                    juce::Justification::centred, false);
        g.drawText (text.fromFirstOccurrenceOf (", ", false, false).fromFirstOccurrenceOf (", ", false, false), lines,
                    juce::Justification::centred, false);
    }
}
