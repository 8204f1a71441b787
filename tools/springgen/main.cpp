// quillon-springgen OUTDIR [--only INDEX] [--rate HZ]
// quillon-springgen --list
// quillon-springgen --design FILE OUT.wav
// Renders the catalogue's spring-tank responses as 24-bit stereo WAV files, or lists the catalogue
// (index, group, frames, file name; tab-separated).

#include "springgen/Design.h"
#include "springgen/Wav.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace sg = quillon::springgen;

namespace {

int usage()
{
    std::fprintf (stderr, "usage: quillon-springgen OUTDIR [--only INDEX] [--rate HZ]\n"
                          "       quillon-springgen --list\n"
                          "       quillon-springgen --design FILE OUT.wav\n");
    // Exit status 2 marks a bad command line; a design that can't be read or a file that can't be
    // written gives 1 instead.
    return 2;
}

bool parseNumber (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    // Both tests matter: `end` stays at `text` when nothing was converted, as for an empty
    // argument, and a leftover character rejects input such as "48k", where strtod stops at the k.
    return end != text && *end == '\0';
}

} // namespace

int main (int argc, char** argv)
{
    std::string outDir;
    // Negative means no filter, so every unit is rendered; index 0 is a valid choice.
    int only = -1;
    double rate = sg::kFileRate;

    // A user's design ("KEY VALUE" lines), rendered as the plug-in renders it: 32-bit float.
    if (argc == 4 && std::strcmp (argv[1], "--design") == 0) {
        std::ifstream in (argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        // A failed open leaves `in` false, so an unreadable file ends in the same message as text
        // that doesn't parse.
        const auto design = in ? sg::fromText (text.str()) : std::nullopt;
        if (! design) {
            std::fprintf (stderr, "quillon-springgen: %s is not a design\n", argv[2]);
            return 1;
        }
        if (! sg::writeFile (sg::encodeWavFloat (sg::render (sg::unitFor (*design), sg::kFileRate)), argv[3])) {
            std::fprintf (stderr, "quillon-springgen: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }

    // The exact argument count matters: `--list` with anything after it falls through to the loop
    // below, which answers with the usage text.
    if (argc == 2 && std::strcmp (argv[1], "--list") == 0) {
        for (const auto& unit : sg::catalogue())
            std::printf ("%d\t%s\t%d\t%s\n", unit.index, sg::groupHeading (unit.group), unit.frames, unit.fileName);
        return 0;
    }

    for (int i = 1; i < argc; ++i) {
        double v = 0;
        if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc) {
            // The range is tested before the cast, so the conversion to int can't overflow; the
            // last test then refuses fractions: 3.5 becomes 3, which differs.
            if (! parseNumber (argv[++i], v) || v < 0 || v >= sg::kNumUnits || v != static_cast<int> (v)) {
                std::fprintf (stderr, "--only wants an index from 0 to %d\n", sg::kNumUnits - 1);
                return 2;
            }
            only = static_cast<int> (v);
        } else if (std::strcmp (argv[i], "--rate") == 0 && i + 1 < argc) {
            // Below 22.05 kHz the highest transition frequencies would not fit under Nyquist.
            if (! parseNumber (argv[++i], v) || v < 22050 || v > 384000) {
                std::fprintf (stderr, "--rate wants a rate in Hz from 22050 to 384000\n");
                return 2;
            }
            rate = v;
        } else if (argv[i][0] == '-' || ! outDir.empty()) {
            // Also reached by `--only` or `--rate` as the last argument, since their branches need
            // a value to follow, and by a second directory.
            return usage();
        } else {
            outDir = argv[i];
        }
    }
    if (outDir.empty())
        return usage();

    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    for (const auto& unit : sg::catalogue()) {
        if (only >= 0 && unit.index != only)
            continue;
        // The first failure ends the run, leaving the files already written in place.
        if (! sg::writeUnit (unit, outDir, rate)) {
            std::fprintf (stderr, "quillon-springgen: cannot write %s/%s\n", outDir.c_str(), unit.fileName);
            return 1;
        }
        ++written;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("quillon-springgen: %d response(s) in %.1f s\n", written, seconds);
    return 0;
}
