#include "springgen/Design.h"

#include "springgen/Generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quillon::springgen {

bool Design::operator== (const Design& o) const noexcept
{
    return base == o.base && springs == o.springs && lengthMs == o.lengthMs && tensionKHz == o.tensionKHz
        && dispersion == o.dispersion && decaySec == o.decaySec && damping == o.damping && dripDb == o.dripDb
        && width == o.width;
}

const DesignControl (&designControls())[8]
{
    // The catalogue spans 20.5-44 ms, 3.15-4.7 kHz, 0.64-0.78, 1.34-3.83 s, 0.72-0.94 (as heard),
    // -3..+5 dB and 0.2-0.95 of width.
    static const DesignControl controls[8] = {
        { "springs", 1, 4, nullptr },
        { "length", 15, 50, &Design::lengthMs },
        { "tension", 2.5, 6, &Design::tensionKHz },
        { "dispersion", 0.55, 0.85, &Design::dispersion },
        { "decay", 0.8, 6, &Design::decaySec },
        { "damping", 0.25, 1, &Design::damping },
        { "drip", -9, 9, &Design::dripDb },
        { "width", 0, 1, &Design::width },
    };
    return controls;
}

Design designOf (const SpringUnit& unit)
{
    Design d;
    d.base = unit.index;
    d.springs = unit.numSprings;
    d.lengthMs = unit.t1Ms[0];
    d.tensionKHz = unit.fcHz[0] / 1000.0;
    d.dispersion = unit.chirp;
    // Decay and Damping as a listener measures them in the unit (to the hundredth, so that the
    // figures read the same on every platform): a design moved away from its base carries on
    // from what the base sounds like.
    const HeardDecay heard = heardDecay (unit);
    d.decaySec = std::round (heard.t60 * 100.0) / 100.0;
    d.damping = std::round (heard.hfRatio * 100.0) / 100.0;
    d.dripDb = unit.dripDb;
    d.width = unit.spread;
    return d;
}

std::optional<Design> validated (const Design& design)
{
    if (design.base < 0 || design.base >= kNumUnits)
        return std::nullopt;

    Design d = design;
    d.springs = std::clamp (d.springs, 1, 4);
    for (const auto& control : designControls()) {
        if (control.value == nullptr)
            continue;
        double& v = d.*control.value;
        if (! std::isfinite (v))
            return std::nullopt;
        v = std::clamp (v, control.minimum, control.maximum);
    }
    return d;
}

namespace {

/** Chirp length per pass for a given allpass coefficient, up to the factor the stages give. */
double chirpLength (double a1) { return a1 / (1.0 - a1 * a1); }

constexpr int kMaxStages = 240;

} // namespace

SpringUnit unitFor (const Design& design)
{
    const SpringUnit& base = catalogue()[static_cast<size_t> (design.base)];
    // The base's own values play the base itself, as the catalogue has it.
    if (design == designOf (base))
        return base;
    SpringUnit unit = base;

    // Springs beyond the base's continue its spacing: each a little longer and lower.
    const int baseSprings = unit.numSprings;
    const double lengthStep = baseSprings > 1 ? unit.t1Ms[1] / unit.t1Ms[0] : 1.21;
    const double tensionStep = baseSprings > 1 ? unit.fcHz[1] / unit.fcHz[0] : 0.96;
    for (int s = baseSprings; s < 4; ++s) {
        unit.t1Ms[s] = unit.t1Ms[s - 1] * lengthStep;
        unit.fcHz[s] = unit.fcHz[s - 1] * tensionStep;
    }

    const double lengthScale = design.lengthMs / unit.t1Ms[0];
    const double tensionScale = design.tensionKHz * 1000.0 / unit.fcHz[0];
    unit.numSprings = design.springs;
    for (int s = 0; s < 4; ++s) {
        unit.t1Ms[s] = s < design.springs ? unit.t1Ms[s] * lengthScale : 0.0;
        unit.fcHz[s] = s < design.springs ? unit.fcHz[s] * tensionScale : 0.0;
    }
    // Dispersion lengthens the chirps: more sections of the base's own shape, as many as the
    // chirp length per pass asks for (the coefficient alone would shorten the sweep below fC
    // while sharpening it at fC).
    unit.stages = std::clamp (static_cast<int> (std::lround (base.stages * chirpLength (design.dispersion) / chirpLength (base.chirp))),
                              2, kMaxStages);
    unit.t60 = design.decaySec;
    unit.hfT60Ratio = design.damping;
    unit.trueDamping = true;
    // Drip: the first arrival over the echoes, relative to the base's.
    unit.dripOffsetDb = design.dripDb - base.dripDb;
    unit.spread = design.width;
    return unit;
}

std::string toText (const Design& design)
{
    std::string text = "base " + std::to_string (design.base) + "\nsprings " + std::to_string (design.springs) + "\n";
    for (const auto& control : designControls()) {
        if (control.value == nullptr)
            continue;
        // 17 significant digits: the double reads back bit for bit.
        char number[64];
        std::snprintf (number, sizeof (number), "%.17g", design.*control.value);
        text += std::string (control.key) + " " + number + "\n";
    }
    return text;
}

std::optional<Design> fromText (const std::string& text)
{
    Design d;
    unsigned seen = 0;   // one bit per key: base, then the controls in order
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line)) {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const auto space = line.find (' ');
        if (space == std::string::npos)
            return std::nullopt;
        const std::string key = line.substr (0, space), value = line.substr (space + 1);
        char* end = nullptr;
        const double number = std::strtod (value.c_str(), &end);
        if (value.empty() || end == value.c_str() || *end != '\0')
            return std::nullopt;

        int bit = -1;
        if (key == "base") {
            bit = 0;
            if (number != std::floor (number) || number < 0 || number >= kNumUnits)
                return std::nullopt;
            d.base = static_cast<int> (number);
        } else {
            for (int i = 0; i < 8; ++i) {
                const auto& control = designControls()[i];
                if (key != control.key)
                    continue;
                bit = i + 1;
                if (control.value != nullptr)
                    d.*control.value = number;
                else if (std::isfinite (number))
                    d.springs = static_cast<int> (std::lround (std::clamp (number, 1.0, 4.0)));
                else
                    return std::nullopt;
            }
        }
        if (bit < 0 || (seen & (1u << bit)) != 0)
            return std::nullopt;
        seen |= 1u << bit;
    }
    if (seen != 0x1ffu)
        return std::nullopt;
    return validated (d);
}

} // namespace quillon::springgen
