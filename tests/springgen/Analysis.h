#pragma once

// Measurements that tell a spring tank from decaying noise. Written independently of the
// generator: its own FFT and filters, nothing shared with the code under test.

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace springtest {

using Signal = std::vector<double>;

/** What a response is measured against: the tank as designed (tank A; the mono sum is tank A). */
struct Target {
    double rate = 44100;
    int frames = 0;
    std::vector<double> t1Sec;             // per spring
    std::vector<double> fcHz;              // per spring
    std::vector<double> designArrival;     // first-pass arrival (s) of the earliest spring, per A1 bin
    double t60 = 0;
    double hpHz = 0, lpHz = 0;
    double spread = 0;
    int reversedLength = 0;                // > 0: the response is a reversed swell this long
};

struct ChirpMetrics {        // A1
    double spearman = 0;
    double riseMs = 0;       // top 300 Hz minus 400-700 Hz, median onsets
    double rmsErrorMs = 0;   // against the design curve
    bool pass = false;
};

struct EchoMetrics {         // A2
    double lagMs = 0;        // best peak in 15-200 ms
    double height = 0;
    bool matchesSpring = false;
    bool pass = false;
};

struct DecayMetrics {        // A3
    double t60Mid = 0;
    double t60High = 0;
    double hfRatio = 0;
    double reverseRiseDb = 0;
    bool pass = false;
};

struct BandMetrics {         // A4
    double loHz = 0, hiHz = 0;
    double above8kDb = 0, below40Db = 0;
    bool edgesPass = false;
    bool above8kPass = false;
    bool below40Pass = false;
};

struct StereoMetrics {       // A5
    double correlation = 0;
    double balanceDb = 0;
    bool pass = false;
};

struct Metrics {
    ChirpMetrics chirp;
    EchoMetrics echo;
    DecayMetrics decay;
    BandMetrics band;
    StereoMetrics stereo;
    double dcDb[2] = { 0, 0 };   // A6
    bool finite = true;
    double energy = 0;           // A7: mean per-channel sum of squares
    double peak = 0;
    double headDb = 0;           // A8: first 1 ms re peak
    double tailDb = 0;           // last 5 ms RMS re peak
};

void fft (std::vector<std::complex<double>>& x, bool inverse);
std::size_t nextPow2 (std::size_t n);

/** Butterworth sections of even order, bilinear; run forwards, or forwards and back for zero phase. */
Signal lowpass (const Signal& x, int order, double hz, double fs);
Signal highpass (const Signal& x, int order, double hz, double fs);
Signal zeroPhase (const Signal& x, int order, double loHz, double hiHz, double fs);

double spearman (const std::vector<double>& a, const std::vector<double>& b);

/** Mono (L+R)/2; a reversed swell is turned back the right way first. */
Signal analysisMono (const std::vector<float>& left, const std::vector<float>& right, const Target& t);

/** Design arrivals for the bins A1 uses: 400 Hz to 0.9 fCmin in steps of fs/512. */
std::vector<double> chirpBins (const Target& t);

ChirpMetrics measureChirp (const Signal& mono, const Target& t);
EchoMetrics measureEcho (const Signal& mono, const Target& t);
DecayMetrics measureDecay (const Signal& mono, const Signal& asRendered, const Target& t);
BandMetrics measureBand (const Signal& mono, const Target& t);
StereoMetrics measureStereo (const std::vector<float>& left, const std::vector<float>& right, const Target& t);
Metrics measureAll (const std::vector<float>& left, const std::vector<float>& right, const Target& t);

/** Largest |normalised cross-correlation| over +-maxLag of a with b and of a with c, from
    precomputed spectra (zero-padded past the lag range). */
struct Spectrum {
    std::vector<std::complex<double>> bins;
    double norm = 0;
};
Spectrum spectrumForCorrelation (const Signal& x, std::size_t fftSize);
std::pair<double, double> maxCrossCorrelation (const Spectrum& a, const Spectrum& b, const Spectrum& c, int maxLag);

/** Traits a listener hears in a design, measured on its mono response. */
/** T60 of one band from its Schroeder decay (-5 to -35 dB). */
double bandT60 (const Signal& mono, double loHz, double hiHz, double fs);
/** Energy between two times (s), in dB. */
double energyDb (const Signal& mono, double fromSec, double toSec, double fs);
/** The echo spacing (ms): the highest peak of the echo-envelope autocorrelation (A2) within 15 %
    of a guess. */
double echoSpacingMs (const Signal& mono, double fs, double guessSec);
/** Distinct arrivals in the low band (150-600 Hz) between two times (s): peaks of the envelope
    standing alone within +-3 ms and no more than 15 dB under the strongest. */
int lowArrivals (const Signal& mono, double fs, double fromSec, double toSec);
/** The first arrival's sweep: onset near hiHz minus onset near loHz (ms), onsets as in A1 within
    the first searchSec. */
double chirpSpanMs (const Signal& mono, double fs, double loHz, double hiHz, double searchSec);

std::uint64_t hashSamples (const std::vector<float>& left, const std::vector<float>& right);

} // namespace springtest
