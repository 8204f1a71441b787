// The factory presets that hold spring designs are named for what a listener measures in them:
// each name's claim, measured on the response the design generates.

#include "Analysis.h"

#include "springgen/Design.h"
#include "springgen/Generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace sg = quillon::springgen;
using namespace springtest;

namespace {

constexpr double kRate = sg::kFileRate;

struct Traits {
    int arrivals = 0;           // springs heard apart in the first round trip
    double echoMs = 0;          // echo spacing
    double edgeHz = 0;          // the band's upper edge
    double sweepMs = 0;         // first arrival, 500 Hz to 0.8 fC
    double t60 = 0;             // mid band (700-1400 Hz)
    double firstOverEchoesDb = 0;
    double correlation = 0;     // L/R
};

Traits measure (const sg::Design& d)
{
    const auto r = sg::render (sg::unitFor (d), kRate);
    Signal m (r.left.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = 0.5 * (static_cast<double> (r.left[i]) + static_cast<double> (r.right[i]));
    const double length = 1e-3 * d.lengthMs;
    Target t;   // the edges and the correlation alone are read
    t.rate = kRate;
    t.fcHz = { 1000 * d.tensionKHz };
    t.hpHz = t.lpHz = 1000;

    Traits x;
    x.arrivals = lowArrivals (m, kRate, 0.8 * length, 2 * length);
    x.echoMs = echoSpacingMs (m, kRate, 2 * length);
    x.edgeHz = measureBand (m, t).hiHz;
    x.sweepMs = chirpSpanMs (m, kRate, 500, 800 * d.tensionKHz, 3 * length + 0.1);
    x.t60 = bandT60 (m, 700, 1400, kRate);
    x.firstOverEchoesDb = energyDb (m, length, 3 * length, kRate) - energyDb (m, 3 * length, 7 * length, kRate);
    x.correlation = measureStereo (r.left, r.right, t).correlation;
    return x;
}

/** The DESIGN element of a preset file as "key value" lines; empty when it has none. */
std::string designText (const std::filesystem::path& file)
{
    std::ifstream in (file);
    std::stringstream content;
    content << in.rdbuf();
    const std::string xml = content.str();
    const auto start = xml.find ("<DESIGN ");
    if (start == std::string::npos)
        return {};
    const std::string element = xml.substr (start, xml.find ("/>", start) - start);
    std::string text;
    const std::regex attribute ("([a-z]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it (element.begin(), element.end(), attribute), end; it != end; ++it)
        text += (*it)[1].str() + " " + (*it)[2].str() + "\n";
    return text;
}

struct Claim {
    const char* says;
    std::function<bool (const Traits&)> holds;
};

const std::map<std::string, Claim>& claims()
{
    static const std::map<std::string, Claim> table {
        { "Long Tank", { "mid-band T60 of 4.5 s or more", [] (const Traits& x) { return x.t60 >= 4.5; } } },
        { "Tight Twang", { "echoes 31 ms apart or closer, a sweep of 10 ms or more",
                           [] (const Traits& x) { return x.echoMs <= 31 && x.sweepMs >= 10; } } },
        { "Dark Drip", { "first arrival 5 dB or more over the echoes, upper edge 3.6 kHz or lower",
                         [] (const Traits& x) { return x.firstOverEchoesDb >= 5 && x.edgeHz <= 3600; } } },
        { "Wide Bright Tank", { "L/R correlation 0.1 or less, upper edge 6 kHz or higher",
                                [] (const Traits& x) { return x.correlation <= 0.1 && x.edgeHz >= 6000; } } },
        { "Lone Spring Boing", { "one spring heard, a sweep of 12 ms or more",
                                 [] (const Traits& x) { return x.arrivals == 1 && x.sweepMs >= 12; } } },
    };
    return table;
}

} // namespace

// Every factory preset with a design has a claim, and every claim holds on what it generates.
TEST (FactoryDesigns, EachNameSaysWhatItsSpringMeasures)
{
    std::map<std::string, std::string> designed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (QUILLON_FACTORY_PRESETS))
        if (entry.path().extension() == ".preset")
            if (auto text = designText (entry.path()); ! text.empty())
                designed[entry.path().stem().string()] = text;

    EXPECT_EQ (designed.size(), claims().size());
    for (const auto& [name, claim] : claims()) {
        SCOPED_TRACE (name);
        ASSERT_EQ (designed.count (name), 1u) << "no factory preset holds this design";
        const auto design = sg::fromText (designed[name]);
        ASSERT_TRUE (design.has_value());
        const auto x = measure (*design);
        std::printf ("%-18s springs %d, echoes %.1f ms, edge %.0f Hz, sweep %.1f ms, T60 %.2f s, "
                     "first over echoes %+.1f dB, correlation %.2f\n",
                     name.c_str(), x.arrivals, x.echoMs, x.edgeHz, x.sweepMs, x.t60, x.firstOverEchoesDb, x.correlation);
        EXPECT_TRUE (claim.holds (x)) << claim.says;
    }
}
