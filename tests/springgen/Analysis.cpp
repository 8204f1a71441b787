/*
 * Measures how closely a rendered stereo response matches the figures of a Target. measureAll is
 * the full path: it takes levels from the raw samples, stops there if they are silent or not
 * finite, then folds the channels to mono and passes that to the chirp, echo, decay and band
 * measures, while the stereo measure gets both channels. A reversed response is flipped first, so
 * those measures see a decay running forwards in time. They share the Butterworth filters, the FFT
 * and the envelope autocorrelation built here. The later functions each return a bare number or
 * pair without a verdict. Only the twiddle table outlives a call.
 */
#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

namespace springtest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The floor keeps the logarithm finite: a ratio of zero reads as -3000 dB.
double db10 (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-300)); }

// Half a turn of factors is enough, since the second half of each butterfly only changes sign. The
// factors have the forward transform's negative angle, and fft flips the imaginary part for the
// inverse. References into a std::map stay valid as other sizes are added.
const std::vector<std::complex<double>>& twiddles (std::size_t n)
{
    static std::map<std::size_t, std::vector<std::complex<double>>> cache;
    auto& t = cache[n];
    if (t.empty()) {
        t.resize (n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
            t[k] = std::polar (1.0, -2.0 * kPi * static_cast<double> (k) / static_cast<double> (n));
    }
    return t;
}

struct Section {
    double b0, b1, b2, a1, a2;
};

// Dividing by a0 lets the filter loop leave that term out. The first and third feed-forward terms
// are equal in both filter types, so b0 is used twice. For the low-pass, the gain at 0 Hz is (2 -
// 2c) / (2 - 2c) = 1.
Section butterSection (bool high, double hz, double q, double fs)
{
    const double w = 2.0 * kPi * hz / fs;
    const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    const double b1 = high ? -(1.0 + c) : 1.0 - c;
    return { b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

// An even order is split into order / 2 second-order sections run one after another, each with the
// Q of one Butterworth pole pair. Order 4 gives Q = 1.307 for k = 1 and 0.541 for k = 2. The order
// must be even, because the integer division would drop the single pole of an odd one. Each
// section starts from silence.
Signal butterworth (const Signal& x, bool high, int order, double hz, double fs)
{
    Signal y (x);
    for (int k = 1; k <= order / 2; ++k) {
        const Section s = butterSection (high, hz, 1.0 / (2.0 * std::sin ((2 * k - 1) * kPi / (2.0 * order))), fs);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = s.b0 * v + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            x2 = x1; x1 = v; y2 = y1; y1 = out;
            v = out;
        }
    }
    return y;
}

Signal bandpass (const Signal& x, int order, double lo, double hi, double fs)
{
    return lowpass (highpass (x, order, lo, fs), order, hi, fs);
}

// Takes its argument by value because it sorts it. An even count gives the mean of the middle two,
// and an empty list gives 0.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort (v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Both helpers dereference the found element, so the list must not be empty.
double minOf (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }
double maxOf (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); }

/** T60 from the Schroeder integral, least squares between -5 and -35 dB. */
double schroederT60 (const Signal& x, double fs)
{
    // Summing squares from the end makes edc[i] the energy still to come at sample i. It can only
    // fall as i grows, which is why the fit may stop at the first level below -35 dB.
    Signal edc (x.size());
    double acc = 0;
    for (std::size_t i = x.size(); i-- > 0;) {
        acc += x[i] * x[i];
        edc[i] = acc;
    }
    if (acc <= 0)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < edc.size(); ++i) {
        const double level = db10 (edc[i] / edc[0]);
        if (level > -5)
            continue;
        if (level < -35)
            break;
        const double t = static_cast<double> (i) / fs;
        sx += t; sy += level; sxx += t * t; sxy += t * level;
        ++count;
    }
    if (count < 2)
        return 0;
    // The slope is in dB per second and is stretched to a 60 dB fall: -30 dB/s gives 2 s. Silence,
    // fewer than two points in range or a level that does not fall all give 0.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return slope < 0 ? -60.0 / slope : 0;
}

// Keeps the first length samples, or all of them if there are fewer, and turns them round so that
// a swell reads as a decay.
Signal reversedHead (const Signal& x, int length)
{
    Signal head (x.begin(), x.begin() + std::min<std::size_t> (x.size(), static_cast<std::size_t> (length)));
    std::reverse (head.begin(), head.end());
    return head;
}

} // namespace

// An exact power of two is returned unchanged, and 0 gives 1.
std::size_t nextPow2 (std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// In-place radix-2 transform, so the size must be a power of two. Only the inverse scales, by 1 /
// n, so a forward and an inverse pass restore the input.
void fft (std::vector<std::complex<double>>& x, bool inverse)
{
    const std::size_t n = x.size();
    // Puts the input in bit-reversed order, with j counting upwards from the top bit. For n = 8,
    // index 1 swaps with 4 and 3 with 6. The i < j test swaps each pair once; without it the
    // second visit would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Complex products written out: std::complex's operator* checks for infinities on every call.
    const auto& tw = twiddles (n);
    const double sign = inverse ? -1.0 : 1.0;
    for (std::size_t len = 2; len <= n; len <<= 1) {
        // One table for size n serves every stage by striding through it. With n = 8 and len = 4
        // the step is 2, so k = 1 reads tw[2], a quarter turn.
        const std::size_t half = len / 2, step = n / len;
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = tw[k * step].real(), wi = sign * tw[k * step].imag();
                const std::complex<double> u = x[i + k], b = x[i + k + half];
                const double vr = b.real() * wr - b.imag() * wi, vi = b.real() * wi + b.imag() * wr;
                x[i + k] = { u.real() + vr, u.imag() + vi };
                x[i + k + half] = { u.real() - vr, u.imag() - vi };
            }
        }
    }
    if (inverse)
        for (auto& v : x)
            v /= static_cast<double> (n);
}

Signal lowpass (const Signal& x, int order, double hz, double fs) { return butterworth (x, false, order, hz, fs); }
Signal highpass (const Signal& x, int order, double hz, double fs) { return butterworth (x, true, order, hz, fs); }

// The second pass runs over the reversed signal, so its delay cancels that of the first and peaks
// stay where they were in time. The attenuation doubles in dB: 3 dB at a band edge becomes 6.
Signal zeroPhase (const Signal& x, int order, double loHz, double hiHz, double fs)
{
    Signal y = bandpass (x, order, loHz, hiHz, fs);
    std::reverse (y.begin(), y.end());
    y = bandpass (y, order, loHz, hiHz, fs);
    std::reverse (y.begin(), y.end());
    return y;
}

// Correlates ranks instead of values, so any steadily rising relation scores 1 however curved it
// is. Both lists must have the same length. If either has no spread, for example when all arrivals
// are equal, the result is 0 and not a division by zero.
double spearman (const std::vector<double>& a, const std::vector<double>& b)
{
    const auto ranks = [] (const std::vector<double>& v) {
        std::vector<std::size_t> idx (v.size());
        std::iota (idx.begin(), idx.end(), 0);
        std::sort (idx.begin(), idx.end(), [&v] (std::size_t i, std::size_t j) { return v[i] < v[j]; });
        std::vector<double> r (v.size());
        // Equal values share the mean of the positions they occupy: { 5, 3, 5 } gets ranks 1.5, 0,
        // 1.5. Without this, the order in which the sort left the ties would change the result.
        for (std::size_t i = 0; i < idx.size();) {
            std::size_t j = i;
            while (j + 1 < idx.size() && v[idx[j + 1]] == v[idx[i]])
                ++j;
            for (std::size_t k = i; k <= j; ++k)
                r[idx[k]] = 0.5 * static_cast<double> (i + j);
            i = j + 1;
        }
        return r;
    };
    const auto ra = ranks (a), rb = ranks (b);
    const double ma = std::accumulate (ra.begin(), ra.end(), 0.0) / ra.size();
    const double mb = std::accumulate (rb.begin(), rb.end(), 0.0) / rb.size();
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        sab += (ra[i] - ma) * (rb[i] - mb);
        saa += (ra[i] - ma) * (ra[i] - ma);
        sbb += (rb[i] - mb) * (rb[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt (saa * sbb) : 0.0;
}

Signal analysisMono (const std::vector<float>& left, const std::vector<float>& right, const Target& t)
{
    Signal mono (left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        mono[i] = 0.5 * (static_cast<double> (left[i]) + static_cast<double> (right[i]));
    return t.reversedLength > 0 ? reversedHead (mono, t.reversedLength) : mono;
}

std::vector<double> chirpBins (const Target& t)
{
    std::vector<double> f;
    const double df = t.rate / 512.0;
    for (int k = static_cast<int> (std::ceil (400.0 / df)); k * df <= 0.9 * minOf (t.fcHz); ++k)
        f.push_back (k * df);
    return f;
}

// Finds when each frequency first arrives, then checks that the arrivals rise with frequency and
// lie near the design. The lowest fcHz must be high enough for chirpBins to return at least one
// bin.
ChirpMetrics measureChirp (const Signal& mono, const Target& t)
{
    constexpr int kWin = 512, kHop = 16;
    const auto bins = chirpBins (t);
    const double fs = t.rate;
    const double windowEnd = 3.0 * minOf (t.t1Sec) * fs;
    std::vector<double> hann (kWin);
    for (int i = 0; i < kWin; ++i)
        hann[static_cast<std::size_t> (i)] = 0.5 * (1.0 - std::cos (2.0 * kPi * i / kWin));

    const int k0 = static_cast<int> (std::lround (bins.front() * kWin / fs));
    std::vector<std::vector<double>> energy (bins.size());
    std::vector<double> centres;
    std::vector<std::complex<double>> buf (kWin);
    // A frame counts while its centre lies before windowEnd and all its samples lie inside mono.
    // At least one frame must qualify, because the onset search takes the maximum of each bin's
    // energies.
    for (int start = 0; start + kWin / 2 < windowEnd && start + kWin <= static_cast<int> (mono.size()); start += kHop) {
        for (int i = 0; i < kWin; ++i)
            buf[static_cast<std::size_t> (i)] = mono[static_cast<std::size_t> (start + i)] * hann[static_cast<std::size_t> (i)];
        fft (buf, false);
        for (std::size_t b = 0; b < bins.size(); ++b)
            energy[b].push_back (std::norm (buf[static_cast<std::size_t> (k0) + b]));
        centres.push_back ((start + kWin / 2) / fs);
    }

    std::vector<double> arrival (bins.size());
    for (std::size_t b = 0; b < bins.size(); ++b) {
        // The arrival is the first frame within 10 dB of the bin's strongest, not the strongest
        // itself, which a later echo could supply. The search always ends, because the maximum
        // meets its own threshold.
        const double threshold = 0.1 * maxOf (energy[b]);
        std::size_t f = 0;
        while (energy[b][f] < threshold)
            ++f;
        arrival[b] = centres[f];
    }

    ChirpMetrics m;
    m.spearman = spearman (bins, arrival);
    std::vector<double> low, top;
    double err = 0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        if (bins[b] >= 400 && bins[b] <= 700)
            low.push_back (arrival[b]);
        if (bins[b] >= bins.back() - 300)
            top.push_back (arrival[b]);
        // The design time is moved 128 samples, a quarter of the window, earlier before comparing.
        // At 48 kHz an onset exactly at designArrival therefore counts as 2.67 ms late.
        const double design = t.designArrival[b] - 128.0 / fs;
        err += (arrival[b] - design) * (arrival[b] - design);
    }
    m.riseMs = 1000.0 * (median (top) - median (low));
    m.rmsErrorMs = 1000.0 * std::sqrt (err / bins.size());
    m.pass = m.spearman >= 0.6 && m.riseMs >= 3.0 && m.rmsErrorMs <= 2.0;
    return m;
}

namespace {

/** Normalised autocorrelation of the band-limited echo envelope (A2), by lag in samples. */
Signal envelopeAutocorrelation (const Signal& mono, double fs)
{
    const std::size_t len = std::min (mono.size(), static_cast<std::size_t> (2.0 * fs));
    const Signal band = zeroPhase (Signal (mono.begin(), mono.begin() + static_cast<long> (len)), 4, 150, 1500, fs);

    // Hilbert envelope; a little padding keeps the circular edges away from the response's start.
    const std::size_t p = nextPow2 (len + len / 8);
    std::vector<std::complex<double>> spec (p);
    for (std::size_t i = 0; i < len; ++i)
        spec[i] = band[i];
    fft (spec, false);
    // Doubling the positive frequencies and clearing the negative ones gives the analytic signal,
    // whose magnitude is the envelope. The bins at 0 and p / 2 have no mirror image and stay as
    // they are.
    for (std::size_t k = 1; k < p / 2; ++k)
        spec[k] *= 2.0;
    for (std::size_t k = p / 2 + 1; k < p; ++k)
        spec[k] = 0;
    fft (spec, true);
    Signal env (len);
    for (std::size_t i = 0; i < len; ++i)
        env[i] = std::abs (spec[i]);

    // With running sums, each moving average costs one subtraction whatever its width. Near the
    // ends the window is cut short and divided by the number of samples really in it.
    Signal prefix (len + 1, 0.0);
    for (std::size_t i = 0; i < len; ++i)
        prefix[i + 1] = prefix[i] + env[i];
    const auto average = [&] (std::size_t i, int width) {
        const long lo = std::max (0L, static_cast<long> (i) - width / 2);
        const long hi = std::min (static_cast<long> (len), static_cast<long> (i) + width / 2 + 1);
        return (prefix[static_cast<std::size_t> (hi)] - prefix[static_cast<std::size_t> (lo)]) / static_cast<double> (hi - lo);
    };
    const int w3 = static_cast<int> (std::lround (0.003 * fs)), w80 = static_cast<int> (std::lround (0.08 * fs));
    Signal slow (len);
    for (std::size_t i = 0; i < len; ++i)
        slow[i] = average (i, w80);
    // Dividing the 3 ms average by the 80 ms one removes the overall decay, so late echoes weigh
    // as much as early ones. Samples whose slow average is under a thousandth of its maximum are
    // left out, as the division would blow up their noise.
    const double floor = 1e-3 * maxOf (slow);
    Signal r;
    for (std::size_t i = 0; i < len; ++i)
        if (slow[i] >= floor)
            r.push_back (average (i, w3) / slow[i] - 1.0);

    const std::size_t q = nextPow2 (r.size() + static_cast<std::size_t> (0.2 * fs) + 2); // no wrap below 200 ms
    std::vector<std::complex<double>> ac (q);
    for (std::size_t i = 0; i < r.size(); ++i)
        ac[i] = r[i];
    // The inverse transform of the power spectrum is the autocorrelation. Dividing by lag 0 makes
    // that lag 1 and keeps the others between -1 and 1.
    fft (ac, false);
    for (auto& v : ac)
        v = std::norm (v);
    fft (ac, true);
    Signal out (std::min (r.size(), ac.size()));
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = ac[k].real() / ac[0].real();
    return out;
}

} // namespace

EchoMetrics measureEcho (const Signal& mono, const Target& t)
{
    const double fs = t.rate;
    const Signal ac = envelopeAutocorrelation (mono, fs);

    // Report the strongest peak at a spring's period; failing that, the strongest peak at all.
    EchoMetrics best, any;
    any.height = -1;
    const int lo = static_cast<int> (std::ceil (0.015 * fs)), hi = static_cast<int> (0.2 * fs);
    for (int k = lo; k <= hi && k + 1 < static_cast<int> (ac.size()); ++k) {
        const double h = ac[static_cast<std::size_t> (k)];
        // The strict test on the left and the loose one on the right count a flat top once, at its
        // first sample. Written as a negation, the test also skips NaN.
        if (! (h > ac[static_cast<std::size_t> (k - 1)] && h >= ac[static_cast<std::size_t> (k + 1)]))
            continue;
        bool near = false;
        // A lag matches within 3% of two or four times a spring's t1Sec: 0.03 s accepts 58.2 to
        // 61.8 ms and 116.4 to 123.6 ms.
        for (double t1 : t.t1Sec)
            for (double period : { 2.0 * t1, 4.0 * t1 })
                near = near || std::fabs (k / fs - period) <= 0.03 * period;
        const EchoMetrics here { 1000.0 * k / fs, h, near, near && h >= 0.2 };
        if (here.pass && h > best.height)
            best = here;
        if (h > any.height)
            any = here;
    }
    return best.pass ? best : any;
}

DecayMetrics measureDecay (const Signal& mono, const Signal& asRendered, const Target& t)
{
    DecayMetrics m;
    // The swell must be judged on asRendered, since mono has already been turned round. Its last
    // third needs at least 10 dB more energy than its first, and the T60 fields are left
    // untouched.
    if (t.reversedLength > 0) {
        const std::size_t third = static_cast<std::size_t> (t.reversedLength) / 3;
        double first = 0, last = 0;
        for (std::size_t i = 0; i < third; ++i) {
            first += asRendered[i] * asRendered[i];
            last += asRendered[static_cast<std::size_t> (t.reversedLength) - 1 - i] * asRendered[static_cast<std::size_t> (t.reversedLength) - 1 - i];
        }
        m.reverseRiseDb = db10 (last / std::max (first, 1e-300));
        m.pass = m.reverseRiseDb >= 10.0;
        return m;
    }
    m.t60Mid = schroederT60 (bandpass (mono, 4, 500, 1000, t.rate), t.rate);
    m.t60High = schroederT60 (bandpass (mono, 4, 2000, 4000, t.rate), t.rate);
    m.hfRatio = m.t60Mid > 0 ? m.t60High / m.t60Mid : 0;
    // The middle band's T60 may miss the target by 15%, so 2 s accepts 1.7 to 2.3 s, and the high
    // band must die away sooner. A middle T60 of 0 fails both tests.
    m.pass = std::fabs (m.t60Mid / t.t60 - 1.0) <= 0.15 && m.hfRatio >= 0.5 && m.hfRatio <= 0.95;
    return m;
}

BandMetrics measureBand (const Signal& mono, const Target& t)
{
    constexpr std::size_t kN = 4096, kHop = 2048;
    const double fs = t.rate;
    const std::size_t len = std::min (mono.size(), static_cast<std::size_t> (fs));
    Signal psd (kN / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf (kN);
    // Frame powers are summed without averaging, because every later use is a ratio in which the
    // frame count cancels.
    for (std::size_t start = 0; start + kN <= len; start += kHop) {
        for (std::size_t i = 0; i < kN; ++i)
            buf[i] = mono[start + i] * 0.5 * (1.0 - std::cos (2.0 * kPi * static_cast<double> (i) / kN));
        fft (buf, false);
        for (std::size_t k = 0; k <= kN / 2; ++k)
            psd[k] += std::norm (buf[k]);
    }
    const double df = fs / kN;

    Signal smooth (psd.size(), 0.0);
    for (std::size_t k = 1; k < psd.size(); ++k) {
        const double f = k * df;
        // Averages a third of an octave around each bin: bin 100 takes bins 90 to 112. The min and
        // max with k keep the bin itself in the sum, so count is never 0.
        const auto lo = std::max<std::size_t> (1, static_cast<std::size_t> (std::ceil (f * std::pow (2.0, -1.0 / 6.0) / df)));
        const auto hi = std::min (psd.size() - 1, static_cast<std::size_t> (std::floor (f * std::pow (2.0, 1.0 / 6.0) / df)));
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t j = std::min (lo, k); j <= std::max (hi, k); ++j, ++count)
            sum += psd[j];
        smooth[k] = sum / count;
    }
    std::size_t peak = 1;
    for (std::size_t k = 1; k < smooth.size(); ++k)
        if (k * df >= 50 && k * df <= 10000 && smooth[k] > smooth[peak])
            peak = k;
    // The band edges are where the smoothed spectrum falls 12 dB below its peak. The crossing is
    // interpolated in dB between two bins: 2 dB above at bin 10 and 1 dB below at bin 9 gives 9.33
    // bins.
    const double edge = smooth[peak] * std::pow (10.0, -1.2);
    const auto crossing = [&] (std::size_t inside, std::size_t outside) {
        const double a = db10 (smooth[inside] / edge), b = db10 (smooth[outside] / edge);
        const double frac = a / (a - b);
        return (inside + frac * (static_cast<double> (outside) - static_cast<double> (inside))) * df;
    };

    BandMetrics m;
    m.loHz = 0;
    // Stops before bin 0, which the smoothing left at zero and which would pass for an edge. If no
    // crossing is found, the limits stay at 0 Hz and half the sample rate.
    for (std::size_t k = peak; k > 1; --k)
        if (smooth[k - 1] < edge) {
            m.loHz = crossing (k, k - 1);
            break;
        }
    m.hiHz = fs / 2;
    for (std::size_t k = peak; k + 1 < smooth.size(); ++k)
        if (smooth[k + 1] < edge) {
            m.hiHz = crossing (k, k + 1);
            break;
        }

    double e8k = 0, mid = 0, e40 = 0;
    for (std::size_t k = 0; k < psd.size(); ++k) {
        const double f = k * df;
        if (f > 8000)
            e8k += psd[k];
        if (f >= 200 && f <= 3000)
            mid += psd[k];
        if (f < 40)
            e40 += psd[k];
    }
    m.above8kDb = db10 (e8k / mid);
    m.below40Db = db10 (e40 / mid);
    // The upper edge is set by the lower of the two limits: lpHz 5000 with a highest fcHz of 4000
    // gives 4320 Hz, so 3240 to 5400 Hz passes.
    const double top = std::min (t.lpHz, 1.08 * maxOf (t.fcHz));
    m.edgesPass = m.loHz >= 0.6 * t.hpHz && m.loHz <= 1.6 * t.hpHz && m.hiHz >= 0.75 * top && m.hiHz <= 1.25 * top;
    m.above8kPass = m.above8kDb <= -30;
    m.below40Pass = m.below40Db <= -40;
    return m;
}

StereoMetrics measureStereo (const std::vector<float>& left, const std::vector<float>& right, const Target& t)
{
    Signal l (left.begin(), left.end()), r (right.begin(), right.end());
    double el = 0, er = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        el += l[i] * l[i];
        er += r[i] * r[i];
    }
    // The balance above covers the whole response, but the correlation window runs from 50 ms to 1
    // s, so a reversed response is flipped first to count that time from its loud end. It must be
    // longer than 50 ms.
    if (t.reversedLength > 0) {
        l = reversedHead (l, t.reversedLength);
        r = reversedHead (r, t.reversedLength);
    }
    const std::size_t a = static_cast<std::size_t> (0.05 * t.rate);
    const std::size_t b = std::min (l.size(), static_cast<std::size_t> (1.0 * t.rate));
    double ml = 0, mr = 0;
    for (std::size_t i = a; i < b; ++i) {
        ml += l[i];
        mr += r[i];
    }
    ml /= static_cast<double> (b - a);
    mr /= static_cast<double> (b - a);
    double slr = 0, sll = 0, srr = 0;
    for (std::size_t i = a; i < b; ++i) {
        slr += (l[i] - ml) * (r[i] - mr);
        sll += (l[i] - ml) * (l[i] - ml);
        srr += (r[i] - mr) * (r[i] - mr);
    }
    StereoMetrics m;
    m.correlation = slr / std::sqrt (sll * srr);
    m.balanceDb = db10 (el / er);
    // The wanted correlation is 1 - spread: a spread of 0.3 accepts 0.55 to 0.85.
    m.pass = std::fabs (m.correlation - (1.0 - t.spread)) <= 0.15 && std::fabs (m.balanceDb) <= 1.0;
    return m;
}

Metrics measureAll (const std::vector<float>& left, const std::vector<float>& right, const Target& t)
{
    Metrics m;
    const std::size_t n = left.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        m.finite = m.finite && std::isfinite (left[i]) && std::isfinite (right[i]);
        sum += static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i];
        m.peak = std::max ({ m.peak, std::fabs (static_cast<double> (left[i])), std::fabs (static_cast<double> (right[i])) });
    }
    m.energy = sum / 2.0;
    if (! m.finite || m.peak <= 0)
        return m;

    // Both channels' spectra from one complex transform.
    const std::size_t p = nextPow2 (n);
    // Left goes in as the real part and right as the imaginary part. The sum and difference of bin
    // k and its conjugated mirror separate them again, and the modulo pairs bin 0 with itself. Bin
    // 0 holds the left sum in its real part and the right sum in its imaginary part, which the DC
    // figures read.
    std::vector<std::complex<double>> spec (p);
    for (std::size_t i = 0; i < n; ++i)
        spec[i] = { left[i], right[i] };
    fft (spec, false);
    double maxL = 0, maxR = 0;
    for (std::size_t k = 0; k <= p / 2; ++k) {
        const auto a = spec[k], b = std::conj (spec[(p - k) % p]);
        maxL = std::max (maxL, std::abs ((a + b) * 0.5));
        maxR = std::max (maxR, std::abs ((a - b) * 0.5));
    }
    m.dcDb[0] = 20.0 * std::log10 (std::max (std::fabs (spec[0].real()), 1e-300) / maxL);
    m.dcDb[1] = 20.0 * std::log10 (std::max (std::fabs (spec[0].imag()), 1e-300) / maxR);

    double head = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t> (0.001 * t.rate); ++i)
        head = std::max ({ head, std::fabs (static_cast<double> (left[i])), std::fabs (static_cast<double> (right[i])) });
    m.headDb = 20.0 * std::log10 (std::max (head, 1e-300) / m.peak);
    // Compares the mean power of the last 5 ms with the squared peak. The response must be at
    // least that long, or n - tail would wrap round.
    const std::size_t tail = static_cast<std::size_t> (0.005 * t.rate);
    double tailEnergy = 0;
    for (std::size_t i = n - tail; i < n; ++i)
        tailEnergy += 0.5 * (static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i]);
    m.tailDb = 10.0 * std::log10 (std::max (tailEnergy / tail, 1e-300)) - 20.0 * std::log10 (m.peak);

    // Keeps the original time direction, which measureDecay needs for reversed responses.
    Signal rendered (n);
    for (std::size_t i = 0; i < n; ++i)
        rendered[i] = 0.5 * (static_cast<double> (left[i]) + static_cast<double> (right[i]));
    const Signal mono = analysisMono (left, right, t);
    m.chirp = measureChirp (mono, t);
    m.echo = measureEcho (mono, t);
    m.decay = measureDecay (mono, rendered, t);
    m.band = measureBand (mono, t);
    m.stereo = measureStereo (left, right, t);
    return m;
}

// The rest of fftSize is filled with zeros, and samples beyond it are ignored in both the bins and
// the norm. The size must be a power of two, with enough zeros to cover the largest lag searched
// later.
Spectrum spectrumForCorrelation (const Signal& x, std::size_t fftSize)
{
    Spectrum s;
    s.bins.assign (fftSize, 0.0);
    double e = 0;
    for (std::size_t i = 0; i < x.size() && i < fftSize; ++i) {
        s.bins[i] = x[i];
        e += x[i] * x[i];
    }
    s.norm = std::sqrt (e);
    fft (s.bins, false);
    return s;
}

// Returns the largest absolute match of a with b and of a with c, where 1 is the same shape and an
// inverted copy also scores 1. All three spectra must have the same size.
std::pair<double, double> maxCrossCorrelation (const Spectrum& a, const Spectrum& b, const Spectrum& c, int maxLag)
{
    // Both correlations are real, so one inverse transform carries them: xc(a,b) + i xc(a,c).
    std::vector<std::complex<double>> x (a.bins.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const auto p = a.bins[k], q = b.bins[k], r = c.bins[k];
        const double br = p.real() * q.real() + p.imag() * q.imag(), bi = p.imag() * q.real() - p.real() * q.imag();
        const double cr = p.real() * r.real() + p.imag() * r.imag(), ci = p.imag() * r.real() - p.real() * r.imag();
        x[k] = { br - ci, bi + cr };
    }
    fft (x, true);
    double bestB = 0, bestC = 0;
    const std::size_t n = x.size();
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        // Negative lags sit at the end of the circular result: lag -3 with n = 1024 reads index
        // 1021.
        const auto v = x[(n + static_cast<std::size_t> (lag + static_cast<int> (n))) % n];
        bestB = std::max (bestB, std::fabs (v.real()));
        bestC = std::max (bestC, std::fabs (v.imag()));
    }
    return { bestB / (a.norm * b.norm), bestC / (a.norm * c.norm) };
}

// Order 8, twice that of measureDecay, gives steeper skirts, so slower decays outside the band
// disturb the fit less.
double bandT60 (const Signal& mono, double loHz, double hiHz, double fs)
{
    return schroederT60 (bandpass (mono, 8, loHz, hiHz, fs), fs);
}

// Gives total energy, not an average, so a longer span reads higher. Times past the end are
// clamped, and an empty span gives -3000 dB.
double energyDb (const Signal& mono, double fromSec, double toSec, double fs)
{
    const auto from = std::min (mono.size(), static_cast<std::size_t> (std::lround (fromSec * fs)));
    const auto to = std::min (mono.size(), static_cast<std::size_t> (std::lround (toSec * fs)));
    double e = 0;
    for (std::size_t i = from; i < to; ++i)
        e += mono[i] * mono[i];
    return db10 (e);
}

// Takes the highest local peak within 15% of the guess, so 0.06 s searches 51 to 69 ms, and
// returns 0 if there is none. Guesses up to about 0.17 s stay within the lags that the
// autocorrelation pads against wrapping.
double echoSpacingMs (const Signal& mono, double fs, double guessSec)
{
    const Signal ac = envelopeAutocorrelation (mono, fs);
    double best = -2, lag = 0;
    const long lo = std::lround (0.85 * guessSec * fs), hi = std::lround (1.15 * guessSec * fs);
    for (long k = std::max (1L, lo); k <= hi && k + 1 < static_cast<long> (ac.size()); ++k) {
        const auto i = static_cast<std::size_t> (k);
        if (ac[i] > ac[i - 1] && ac[i] >= ac[i + 1] && ac[i] > best) {
            best = ac[i];
            lag = 1000.0 * static_cast<double> (k) / fs;
        }
    }
    return lag;
}

int lowArrivals (const Signal& mono, double fs, double fromSec, double toSec)
{
    // The extra 50 ms lets the backward filter pass settle before it reaches toSec.
    const auto end = std::min (mono.size(), static_cast<std::size_t> (std::lround ((toSec + 0.05) * fs)));
    const Signal band = zeroPhase (Signal (mono.begin(), mono.begin() + static_cast<long> (end)), 4, 150, 600, fs);
    const long half = std::lround (0.001 * fs), apart = std::lround (0.003 * fs);
    Signal env (band.size(), 0.0);
    for (long i = half; i + half < static_cast<long> (band.size()); ++i) {
        double e = 0;
        for (long k = i - half; k <= i + half; ++k)
            e += band[static_cast<std::size_t> (k)] * band[static_cast<std::size_t> (k)];
        env[static_cast<std::size_t> (i)] = e;
    }
    // These limits, with the lower one in the counting loop, keep the neighbour search of 3 ms on
    // either side inside env.
    const long from = std::lround (fromSec * fs), to = std::min (static_cast<long> (env.size()) - apart - 1, std::lround (toSec * fs));
    double strongest = 0;
    for (long i = from; i <= to; ++i)
        strongest = std::max (strongest, env[static_cast<std::size_t> (i)]);
    int count = 0;
    for (long i = std::max (from, apart); i <= to; ++i) {
        const double v = env[static_cast<std::size_t> (i)];
        // An arrival must lie within 15 dB of the strongest and stand strictly above everything
        // within 3 ms. Silence therefore counts none, since equal neighbours rule each other out.
        bool alone = v >= strongest * std::pow (10.0, -1.5);
        for (long k = i - apart; alone && k <= i + apart; ++k)
            alone = k == i || env[static_cast<std::size_t> (k)] < v;
        count += alone ? 1 : 0;
    }
    return count;
}

double chirpSpanMs (const Signal& mono, double fs, double loHz, double hiHz, double searchSec)
{
    constexpr int kWin = 512, kHop = 16;
    std::vector<double> hann (kWin);
    for (int i = 0; i < kWin; ++i)
        hann[static_cast<std::size_t> (i)] = 0.5 * (1.0 - std::cos (2.0 * kPi * i / kWin));
    // A few bins around each frequency, their onsets' median.
    const auto binsNear = [&] (double hz) {
        std::vector<int> k;
        // Takes five bins centred on the nearest: 1000 Hz at 48 kHz rounds to bin 11 and gives 9
        // to 13. The frequency must round to bin 2 or higher, or the first index would be
        // negative.
        for (int b = static_cast<int> (std::lround (hz * kWin / fs)) - 2, e = b + 4; b <= e; ++b)
            k.push_back (b);
        return k;
    };
    const auto lo = binsNear (loHz), hi = binsNear (hiHz);
    // The low bins come first, so an index below lo.size() later tells which group an onset
    // belongs to.
    std::vector<int> all (lo);
    all.insert (all.end(), hi.begin(), hi.end());

    std::vector<std::vector<double>> energy (all.size());
    std::vector<double> centres;
    std::vector<std::complex<double>> buf (kWin);
    for (int start = 0; start + kWin / 2 < searchSec * fs && start + kWin <= static_cast<int> (mono.size()); start += kHop) {
        for (int i = 0; i < kWin; ++i)
            buf[static_cast<std::size_t> (i)] = mono[static_cast<std::size_t> (start + i)] * hann[static_cast<std::size_t> (i)];
        fft (buf, false);
        for (std::size_t b = 0; b < all.size(); ++b)
            energy[b].push_back (std::norm (buf[static_cast<std::size_t> (all[b])]));
        centres.push_back ((start + kWin / 2) / fs);
    }
    std::vector<double> loOnsets, hiOnsets;
    for (std::size_t b = 0; b < all.size(); ++b) {
        const double threshold = 0.1 * maxOf (energy[b]);
        std::size_t f = 0;
        while (energy[b][f] < threshold)
            ++f;
        (b < lo.size() ? loOnsets : hiOnsets).push_back (centres[f]);
    }
    // Positive when the high frequencies arrive after the low ones.
    return 1000.0 * (median (hiOnsets) - median (loOnsets));
}

// Hashes the exact bytes of every sample, left channel first, so a change in a single bit or in
// the order shows. Values that compare equal can still differ here, as 0.0 and -0.0 do.
std::uint64_t hashSamples (const std::vector<float>& left, const std::vector<float>& right)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto* channel : { &left, &right })
        for (float v : *channel) {
            unsigned char bytes[sizeof (float)];
            std::memcpy (bytes, &v, sizeof v);
            for (unsigned char byte : bytes) {
                h ^= byte;
                h *= 1099511628211ull;
            }
        }
    return h;
}

} // namespace springtest
