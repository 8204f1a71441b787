#pragma once

#include <cstdint>

/** The part of an AAX host's description interface that Quillon uses, kept deliberately small:
    the real SDK is not available on the machines that build the Linux formats, but what the
    AAX deliverable declares (identifier, names, category, codes, stem-format pairs with their
    type IDs, descriptor properties, master bypass) must be settled and tested all the same.
    `describeEffects` is written against this interface only; the stand-in module records it. */
namespace quillon::aax
{
    /** Stem formats by their position in JUCE's AAX format table, which is also what the type
        IDs count: "jcaa" + 0x0101 is mono to mono, + 0x0202 stereo to stereo. */
    enum class StemFormat : std::int32_t
    {
        none = 0, mono = 1, stereo = 2, lcr = 3, lcrs = 4, quad = 5,
        surround50 = 6, surround51 = 7, surround70 = 10, surround71 = 11
    };

    enum class Category : std::uint32_t { none = 0, eq, dynamics, pitchShift, reverb, delay, modulation, harmonic };

    /** Properties of one component descriptor (one stem-format pair). */
    enum class Property : std::uint32_t
    {
        manufacturerId = 1,
        productId,
        nativeTypeId,
        audioSuiteTypeId,
        inputStemFormat,
        outputStemFormat,
        canBypass,
        multiMonoSupport,
        observesTransportState,
        supportsSideChainInput,
    };

    class ComponentDescriptor
    {
    public:
        virtual ~ComponentDescriptor() = default;
        virtual void addProperty (Property, std::int32_t value) = 0;
    };

    class EffectDescriptor
    {
    public:
        virtual ~EffectDescriptor() = default;
        virtual void addName (const char* name) = 0;
        virtual void addCategory (Category) = 0;
        virtual ComponentDescriptor& newComponentDescriptor() = 0;
        virtual void addComponent (ComponentDescriptor&) = 0;
        /** True when the plug-in brings its own editor instead of a host-generated one. */
        virtual void setUsesOwnEditor (bool) = 0;
        virtual void addMidiNode (const char* name) = 0;
        virtual void addMeter (const char* name) = 0;
        virtual void addSideChainInput() = 0;
        virtual void setMasterBypass (const char* identifier, const char* name) = 0;
    };

    class Collection
    {
    public:
        virtual ~Collection() = default;
        virtual EffectDescriptor& newDescriptor() = 0;
        virtual void addEffect (const char* identifier, EffectDescriptor&) = 0;
        virtual void setManufacturerName (const char*) = 0;
        virtual void addPackageName (const char*) = 0;
        virtual void setPackageVersion (std::uint32_t) = 0;
    };

    /** Describes Quillon by asking a freshly made processor; returns false if none could be made. */
    bool describeEffects (Collection&);

    /** The type ID of one stem-format pair, as JUCE derives it (native or AudioSuite). */
    std::int32_t typeIdFor (StemFormat input, StemFormat output, bool audioSuite);
}
