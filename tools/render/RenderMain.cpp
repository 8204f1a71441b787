// quillon-render: runs the plug-in's processor over a WAV file the way a host does.
#include "DemoInput.h"

#include "processor/PluginProcessor.h"

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    /** Bad command line: exit status 2. */
    struct UsageError : std::runtime_error
    {
        // Thrown for mistakes the caller can correct on the command line; main adds a pointer to
        // --help for this type.
        explicit UsageError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
    };

    /** Anything else that stops a render: exit status 1. */
    struct Failure : std::runtime_error
    {
        // A separate type with the same base, so main can tell the two apart and the exit status
        // follows from what was thrown.
        explicit Failure (const juce::String& message) : std::runtime_error (message.toStdString()) {}
    };

    // Printed as it stands by --help. Defaults and limits are repeated here as text, so a change
    // to Options, the quiet tail or the default response needs a matching change in these lines.
    const char* const usageText = R"(usage: quillon-render [options] INPUT.wav OUTPUT.wav
       quillon-render --list-responses | --list-parameters
       quillon-render --export-response INDEX FILE.wav
       quillon-render --export-design DESIGN FILE.wav
       quillon-render --make-demo-input FILE.wav

Runs INPUT.wav through the Quillon processor (mono or stereo, at the file's own rate) and
writes OUTPUT.wav with the same channel count.

  --response INDEX|NAME   built-in response (default 23, "HR-12")
  --response-file FILE    any WAV file as the response, loaded like a built-in one
  --set ID=VALUE          parameter in its own units, e.g. --set Mix=0.5 --set "Pre Delay=40"
                          (repeatable; see --list-parameters)
  --preset NAME           load a preset from the preset store before --set
  --design FILE           play a spring design (lines "KEY VALUE": base, springs, length,
                          tension, dispersion, decay, damping, drip, width; the editor's
                          design panel and quillon-springgen --design read the same)
  --state FILE            restore a saved host-state blob before anything else
  --save-state FILE       write the host-state blob after processing
  --block N               host block size (default 512)
  --tail SECONDS          silence appended so the reverb rings out (default: until the
                          output has stayed below -120 dBFS for 0.1 s, at most the plug-in's
                          reported tail, about 5 s; 0 keeps the input's length)
  --settle SECONDS        silence processed and discarded before the file, so the smoothers
                          reach the parameters' values (default 0: like a fresh host start,
                          which fades in from the dry input)
  --format F              float32 | pcm24 | pcm16 (default float32)
  --quiet                 no parameter listing, no progress bar
  --export-design DESIGN FILE.wav
                          write the design's response as the plug-in generates it (32-bit
                          float, 44.1 kHz, before resampling for a host rate)
Parameters are applied before the first block; the plug-in's own smoothing (about 100
samples) then runs as it would in a host that set them before pressing play.
)";

    // Finds the name by counting the embedded files that are responses. Its index agrees with
    // processor.impulseResponses only while that list has the same files in the same order. With
    // resources A.wav, a non-response and B.wav, index 1 gives "B". An index out of range gives an
    // empty string.
    juce::String responseName (int index)
    {
        int found = -1;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const juce::String original (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]));
            // The count goes up only for response files, because && skips the increment for
            // anything else. Starting from -1 makes the first response number 0.
            if (ImpulseResponseCatalogue::isResponseFile (original) && ++found == index)
                return original.dropLastCharacters (4);
        }
        return {};
    }

    // Surrounding blanks are allowed, but an empty text, a plus sign or a decimal point is
    // refused: " 512 " gives 512, "64.0" throws. Range checks are left to the callers.
    int parseInt (const juce::String& text, const juce::String& what)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("-0123456789"))
            throw UsageError (what + " must be an integer, not \"" + text + "\"");
        return trimmed.getIntValue();
    }

    double parseNumber (const juce::String& text, const juce::String& what)
    {
        const auto trimmed = text.trim();
        // The pointer refers to the characters held by trimmed, so that string has to live until
        // the checks below are done.
        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        const double value = std::strtod (start, &end);
        // The whole text has to be used up: "1e-3" passes, "0.5x" stops at the x and throws. The
        // isfinite test refuses "nan", "inf" and numbers too large for a double, which would slip
        // through later range comparisons or break them.
        if (trimmed.isEmpty() || end == start || *end != 0 || ! std::isfinite (value))
            throw UsageError (what + " must be a number, not \"" + text + "\"");
        return value;
    }

    // Returns a reference, so callers need no null test. run calls it once for each --set before
    // any work and render calls it again when it applies the values.
    juce::RangedAudioParameter& parameterFor (AudioPluginAudioProcessor& processor, const juce::String& id)
    {
        if (auto* parameter = processor.parameters.getParameter (id))
            return *parameter;

        juce::StringArray known;
        for (const auto* p : ParameterIDs::all)
            known.add (juce::String ("\"") + p + "\"");
        throw UsageError ("unknown parameter \"" + id + "\"; known: " + known.joinIntoString (", "));
    }

    /** Loads through the preset store when this build has one that can load by name. */
    template <typename Manager>
    auto loadPresetIfAvailable (Manager& manager, const juce::String& name, int)
        -> decltype (manager.loadPreset (name), bool())
    {
        // This overload exists only if manager.loadPreset (name) compiles. If that call returns
        // bool, the answer is used directly; if it returns something else, success is judged by
        // whether the manager then names the requested preset as current.
        if constexpr (std::is_same_v<decltype (manager.loadPreset (name)), bool>)
            return manager.loadPreset (name);
        else
        {
            manager.loadPreset (name);
            return manager.getCurrentPreset() == name;
        }
    }

    // The fallback for a manager without loadPreset by name. The caller passes 0, an int, so the
    // overload above is the better match whenever it exists, and this one needs a conversion to
    // long. Changing the type of that argument changes which overload is picked.
    template <typename Manager>
    bool loadPresetIfAvailable (Manager&, const juce::String&, long)
    {
        throw Failure ("--preset is not available in this build: the preset store cannot load presets yet");
    }

    /** Writes through a temporary file next to the target and renames it into place, so a
        failed run never leaves a partial file under the final name. */
    class AtomicFile
    {
    public:
        // The temporary file lies in the target's own folder, so the final rename does not have to
        // copy between disks. The time in milliseconds keeps its name apart from leftovers of
        // earlier runs. For out.wav it begins with ".out.wav.part-".
        explicit AtomicFile (const juce::File& target)
            : finalFile (target),
              temporary (target.getSiblingFile ("." + target.getFileName() + ".part-"
                                                + juce::String (juce::Time::currentTimeMillis())))
        {
            // Checked here so that a wrong folder is reported by its cause, before anything has
            // been created.
            if (! target.getParentDirectory().isDirectory())
                throw Failure ("cannot write " + target.getFullPathName() + ": no such folder");
        }

        // Cleans up when a write throws before commit. After a successful commit the temporary
        // name no longer exists and there is nothing to delete.
        ~AtomicFile() { temporary.deleteFile(); }

        // The caller owns the stream and has to close it before commit, so that buffered data is
        // in the file when it gets its final name.
        std::unique_ptr<juce::FileOutputStream> open()
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary);
            if (stream->failedToOpen())
                throw Failure ("cannot write " + finalFile.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
            return stream;
        }

        // An existing target is replaced. Call it once, after the stream is closed; until then the
        // old file under the final name is untouched.
        void commit()
        {
            if (! temporary.moveFileTo (finalFile))
                throw Failure ("cannot move the finished file to " + finalFile.getFullPathName());
        }

        void writeBytes (const void* data, size_t size)
        {
            auto stream = open();
            // The stream buffers, so a full disk may show up only at the flush. The comma operator
            // flushes first and then reads the status.
            if (! stream->write (data, size) || (stream->flush(), stream->getStatus().failed()))
                throw Failure ("cannot write " + finalFile.getFullPathName());
            // Closes the file before the rename.
            stream.reset();
            commit();
        }

    private:
        juce::File finalFile, temporary;
    };

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                   const std::function<void (int, int)>& progress = {})
    {
        AtomicFile out (file);
        auto stream = out.open();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
        // The writer is null when the format does not take this rate or bit depth. The unique_ptr
        // still owns the stream in that case, so it is closed and the temporary file removed as
        // the exception leaves.
        if (writer == nullptr)
            throw Failure ("cannot write a " + juce::String (bits) + "-bit WAV file at " + juce::String (sampleRate) + " Hz");
        stream.release();   // the writer owns it now

        const int total = audio.getNumSamples();
        // Written in pieces so that progress can be reported in between; 65536 frames are about
        // 1.5 seconds at 44.1 kHz. The last piece is shorter, and an empty buffer skips the loop.
        constexpr int chunk = 65536;
        for (int start = 0; start < total; start += chunk)
        {
            const int length = juce::jmin (chunk, total - start);
            if (! writer->writeFromAudioSampleBuffer (audio, start, length))
                throw Failure ("cannot write " + file.getFullPathName() + " (disk full?)");
            if (progress)
                progress (start + length, total);
        }
        // Destroying the writer completes the WAV header and closes the stream, so it has to come
        // before the rename in commit.
        writer.reset();
        out.commit();
    }

    struct Options
    {
        // An empty optional means the option was not given, which render treats differently from a
        // given value: without a response, for instance, the choice stored in the state stays in
        // force.
        std::optional<juce::String> response;
        std::optional<juce::File> responseFile;
        // Kept in command-line order and applied in that order, so when an ID is repeated the last
        // value holds.
        std::vector<std::pair<juce::String, juce::String>> settings;
        std::optional<juce::String> preset;
        std::optional<juce::File> design;
        std::optional<juce::File> state, saveState;
        int blockSize = 512;
        std::optional<double> tailSeconds;   // none: until the reverb has died away
        double settleSeconds = 0.0;
        int bits = 32;
        bool quiet = false;
        // Arguments that are not options: the input and then the output file. run checks that
        // there are exactly two before render indexes them.
        std::vector<juce::String> positional;
    };

    class ProgressBar
    {
    public:
        // Active only when stderr is a terminal, so logs and pipes are not filled with carriage
        // returns. The label is kept as a pointer and has to outlive the bar; the callers pass
        // literals.
        ProgressBar (const char* label, bool enabled) : name (label), active (enabled && isatty (fileno (stderr))) {}
        // Ends the line only if something was drawn. This also runs while an exception unwinds, so
        // the error message from main starts on a line of its own.
        ~ProgressBar() { if (active && drawn >= 0) std::fputs ("\n", stderr); }

        void update (juce::int64 done, juce::int64 total)
        {
            if (! active || total <= 0)
                return;
            // The 64-bit parameters matter here: 100 times 30 million frames no longer fits into
            // an int.
            const auto percent = static_cast<int> (100 * done / total);
            // Redraws only when the whole percentage changes, so small host blocks do not flood
            // the terminal. At 1,000,000 of 3,000,000 the value is 33, which fills 33 * 40 / 100 =
            // 13 cells and leaves 27 dots.
            if (percent == drawn)
                return;
            drawn = percent;
            const int filled = percent * 40 / 100;
            std::fprintf (stderr, "\r%-9s [%s%s] %3d%%", name,
                          juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (".", 40 - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

    private:
        const char* name;
        bool active;
        int drawn = -1;
    };

    int listResponses (AudioPluginAudioProcessor& processor)
    {
        if (processor.impulseResponses.isEmpty())
            std::cout << "(this build carries no responses)\n";
        // The printed number is the one that --response and --export-response accept.
        for (int i = 0; i < processor.impulseResponses.size(); ++i)
            std::cout << juce::String (i).paddedLeft (' ', 2) << "  " << responseName (i)
                      << (i == ImpulseResponseCatalogue::defaultIndex ? "  (default)" : "") << "\n";
        return 0;
    }

    int listParameters (AudioPluginAudioProcessor& processor)
    {
        std::cout << "ID            range                default    default text\n";
        for (const auto* id : ParameterIDs::all)
        {
            // The pointer is used without a test, so each ID in ParameterIDs::all has to be
            // registered with the processor.
            auto& p = *processor.parameters.getParameter (id);
            const auto range = p.getNormalisableRange();
            const bool isBool = dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr;
            const auto rangeText = isBool ? juce::String ("0 (off) or 1 (on)")
                                          : juce::String (range.start) + " .. " + juce::String (range.end);
            // getDefaultValue is normalised to 0..1. It is converted back to the parameter's own
            // units for the number column, while getText takes the normalised value directly.
            std::cout << juce::String (id).paddedRight (' ', 14) << rangeText.paddedRight (' ', 21)
                      << juce::String (range.convertFrom0to1 (p.getDefaultValue())).paddedRight (' ', 11)
                      << p.getText (p.getDefaultValue(), 64) << "\n";
        }
        return 0;
    }

    int exportResponse (AudioPluginAudioProcessor& processor, const juce::String& indexText, const juce::File& file)
    {
        const int index = parseInt (indexText, "--export-response INDEX");
        // Accepts 0 up to size - 1. In a build without responses this refuses every index.
        if (! juce::isPositiveAndBelow (index, processor.impulseResponses.size()))
            throw UsageError ("no built-in response " + indexText + " (this build has "
                              + juce::String (processor.impulseResponses.size()) + ")");
        const auto& entry = processor.impulseResponses.getReference (index);
        // Writes the embedded bytes unchanged, without decoding them. The unnamed AtomicFile lives
        // until the end of this statement, which covers the write and the rename.
        AtomicFile (file).writeBytes (entry.data, static_cast<size_t> (entry.size));
        std::cout << "wrote " << responseName (index) << " to " << file.getFullPathName() << "\n";
        return 0;
    }

    quillon::springgen::Design readDesign (const juce::File& file)
    {
        juce::String text;
        // The tests run left to right, so a missing file or one above 4096 bytes is refused before
        // its text is loaded. An empty file ends in the same message.
        if (! file.existsAsFile() || file.getSize() > 4096 || (text = file.loadFileAsString()).isEmpty())
            throw Failure ("cannot read design file " + file.getFullPathName());
        const auto design = quillon::springgen::fromText (text.toStdString());
        if (! design.has_value())
            throw Failure (file.getFullPathName() + " is not a design: it needs each of base, springs, length, tension, "
                           "dispersion, decay, damping, drip and width once, as \"KEY VALUE\" lines");
        return *design;
    }

    // Needs no processor: the design is read, turned into a stereo response and saved at the rate
    // the generator reports.
    int exportDesign (const juce::File& designFile, const juce::File& file)
    {
        const auto response = ResponseDecoder::generate (readDesign (designFile));
        // The length comes from the left channel and is used for both copies, so the right channel
        // has to be at least as long.
        juce::AudioBuffer<float> audio (2, static_cast<int> (response.left.size()));
        audio.copyFrom (0, 0, response.left.data(), audio.getNumSamples());
        audio.copyFrom (1, 0, response.right.data(), audio.getNumSamples());
        writeWav (file, audio, response.rate, 32);
        std::cout << "wrote the design's response to " << file.getFullPathName() << "\n";
        return 0;
    }

    int resolveResponse (AudioPluginAudioProcessor& processor, const juce::String& text)
    {
        const auto& entries = processor.impulseResponses;
        // A text made of digits alone is taken as an index, so a response whose name is just
        // digits can be chosen by number but not by name.
        if (text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty())
        {
            const int index = text.getIntValue();
            if (! juce::isPositiveAndBelow (index, entries.size()))
                throw UsageError ("no built-in response " + text + " (this build has " + juce::String (entries.size()) + ")");
            return index;
        }
        // The name matches with or without ".wav" and in any letter case; the first match in list
        // order is returned.
        for (int i = 0; i < entries.size(); ++i)
            if (responseName (i).equalsIgnoreCase (text) || (responseName (i) + ".wav").equalsIgnoreCase (text))
                return i;
        throw UsageError ("no built-in response named \"" + text + "\" (see --list-responses)");
    }

    juce::String supportedRates()
    {
        return juce::String (AudioPluginAudioProcessor::lowestSampleRate, 0) + " to "
               + juce::String (AudioPluginAudioProcessor::highestSampleRate, 0) + " Hz";
    }

    /** Where the audio of a RIFF (WAV) file starts: just past its "data" chunk header; -1 for
        any other file. */
    juce::int64 wavDataStart (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char id[4] {};
        // RF64 is the variant of RIFF for very large files, and its chunks are walked in the same
        // way.
        if (! in.openedOk() || in.read (id, 4) != 4 || (std::memcmp (id, "RIFF", 4) != 0 && std::memcmp (id, "RF64", 4) != 0))
            return -1;

        // The first chunk follows the 12 bytes of "RIFF", size and form type. With a 16 byte
        // format chunk there, the next one starts at 12 + 8 + 16 = 36; if that is "data", the
        // result is 44. The condition requires room for a full 8 byte chunk header, which ends the
        // walk at the end of the file.
        for (juce::int64 position = 12; position + 8 <= in.getTotalLength();)
        {
            in.setPosition (position);
            in.read (id, 4);
            // readInt is little-endian, as WAV needs. The size is read as unsigned, because one of
            // 2 GiB or more would otherwise turn negative and move the position backwards.
            const auto size = static_cast<juce::uint32> (in.readInt());
            if (std::memcmp (id, "data", 4) == 0)
                return position + 8;
            // Chunks are padded to an even length: one of 15 bytes takes up 16. Without the added
            // bit the walk would read all later headers one byte off.
            position += 8 + static_cast<juce::int64> (size) + (size & 1);
        }
        return -1;
    }

    juce::String rateText (double rate)
    {
        // Whole rates print without decimals, so 44100.0 becomes "44100". The limit keeps the cast
        // within 64 bits; larger, infinite or NaN values from an odd header take the plain
        // conversion instead.
        return std::abs (rate) < 1.0e15 && rate == std::floor (rate) ? juce::String (static_cast<juce::int64> (rate))
                                                                      : juce::String (rate);
    }

    /** Refuses what a header may claim but no real file has: a rate the plug-in does not run
        at, or audio that is not there (JUCE would read it as silence). */
    void checkAudioFile (const juce::AudioFormatReader& reader, const juce::File& file)
    {
        if (! AudioPluginAudioProcessor::isSupportedSampleRate (reader.sampleRate))
            throw Failure (file.getFileName() + " declares " + rateText (reader.sampleRate)
                           + " Hz; the plug-in runs at " + supportedRates());

        // WAV and AIFF (the formats read here) store their frames uncompressed; an AIFF file's
        // audio starts at least 54 bytes in.
        const auto dataStart = wavDataStart (file);
        // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes. The lower bound of 1 prevents a division
        // by zero below.
        const auto bytesPerFrame = juce::jmax (1, static_cast<int> (reader.numChannels * reader.bitsPerSample / 8));
        // An upper bound, since chunks after the audio are counted as well. A 1,000,044 byte file
        // with 16-bit stereo audio from byte 44 gives 1,000,000 / 4 = 250,000 frames. If the audio
        // would start past the end of the file, the result is 0, not negative.
        const auto framesPresent = juce::jmax (juce::int64 { 0 }, (file.getSize() - (dataStart >= 0 ? dataStart : 54)) / bytesPerFrame);
        if (reader.lengthInSamples <= 0 || framesPresent == 0)
            throw Failure (file.getFileName() + " holds no audio");
        // Compared with the header's claim: fewer frames than announced means the file was
        // truncated. More is normal because of trailing chunks.
        if (framesPresent < reader.lengthInSamples)
            throw Failure (file.getFileName() + " is cut short: its header announces " + juce::String (reader.lengthInSamples)
                           + " frames, the file holds at most " + juce::String (framesPresent));
    }

    // The default tail ends once the output has stayed this quiet this long. The hold is longer
    // than the longest pre-delay, so a last note's reverb has started before it can end.
    constexpr float quietLevel = 1.0e-6f;   // -120 dBFS
    constexpr double quietSeconds = 0.1;

    /** A sample as the output file holds it. JUCE's WAV writer rounds to 32 bits and then drops
        the low bits, so a tiny negative sample is stored as minus one step, not as zero. */
    float storedValue (float sample, int bits)
    {
        if (bits == 32)
            return sample;
        // Samples at or beyond full scale are clamped first, since rounding them to an int could
        // overflow.
        const auto full = sample <= -1.0f ? std::numeric_limits<int>::min()
                        : sample >= 1.0f  ? std::numeric_limits<int>::max()
                                          : juce::roundToInt (std::numeric_limits<int>::max() * static_cast<double> (sample));
        // The right shift rounds down, which is where the two signs differ. At 16 bits, 1e-7
        // becomes 214 and shifts to 0, while -1e-7 becomes -215 and shifts to -1, read back as
        // about -0.00003. isQuiet counts that as sound because it is above its limit.
        return static_cast<float> ((full >> (32 - bits)) / std::ldexp (1.0, bits - 1));
    }

    // Judges one frame, with all channels below the limit, on the values the output file will
    // hold. The same render can therefore end at different points for float32 and pcm16.
    bool isQuiet (const juce::AudioBuffer<float>& audio, int sample, int bits)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (std::abs (storedValue (audio.getSample (c, sample), bits)) >= quietLevel)
                return false;
        return true;
    }

    // Runs the whole job: check the files, set up the processor, render in memory in host-sized
    // blocks, then write. The output file is touched only after rendering has finished, and
    // problems are reported by exceptions that main turns into messages.
    int render (AudioPluginAudioProcessor& processor, const Options& options)
    {
        const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.positional[0]);
        const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.positional[1]);

        // Tested before the render, so that a mistyped folder does not surface only after a long
        // run.
        if (! outputFile.getParentDirectory().isDirectory())
            throw Failure ("cannot write " + outputFile.getFullPathName() + ": no such folder");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
        if (reader == nullptr)
            throw Failure ("cannot read " + inputFile.getFullPathName() + " as audio");
        const auto channels = static_cast<int> (reader->numChannels);
        if (channels < 1 || channels > 2)
            throw Failure ("the plug-in takes mono or stereo; " + inputFile.getFileName() + " has "
                           + juce::String (channels) + " channels");
        checkAudioFile (*reader, inputFile);
        const double rate = reader->sampleRate;
        // Frame counts below are ints. Stopping at half their range leaves room for the tail: 600
        // seconds at 192 kHz add 115,200,000 frames.
        if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
            throw Failure (inputFile.getFileName() + " is too long");

        // 1. state, 2. preset, 3. prepare, 4. response, 5. parameters.
        if (options.state)
        {
            juce::MemoryBlock blob;
            if (! options.state->loadFileAsData (blob) || blob.isEmpty())
                throw Failure ("cannot read state file " + options.state->getFullPathName());
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        }

        if (options.preset)
        {
            // The literal 0 is an int on purpose: it picks the overload that really loads the
            // preset when the manager has one.
            if (! loadPresetIfAvailable (processor.presetManager, *options.preset, 0))
                throw Failure ("no preset named \"" + *options.preset + "\"");
            // What the preset names plays, its design included, as in the editor.
            processor.followState();
        }

        // Set after the state and the preset, so a design given on the command line takes the
        // place of one they brought along.
        if (options.design)
            processor.setDesign (readDesign (*options.design));

        // Input and output get the same channel count, so mono stays mono. The block size is a
        // maximum the loops below keep to; their last block may be shorter.
        processor.setPlayConfigDetails (channels, channels, rate, options.blockSize);
        processor.prepareToPlay (rate, options.blockSize);

        // Declared out here rather than in the branch, so the bytes stay alive for the whole
        // render even if the processor refers to them later.
        juce::MemoryBlock responseBytes;
        juce::String responseText;
        if (options.responseFile)
        {
            if (! options.responseFile->loadFileAsData (responseBytes) || responseBytes.isEmpty())
                throw Failure ("cannot read response file " + options.responseFile->getFullPathName());
            juce::WavAudioFormat wav;
            // A trial decode before the processor sees the file, so a bad file gives a clear
            // message. The memory stream does not copy the bytes, and true lets the format delete
            // the stream if it cannot open it.
            std::unique_ptr<juce::AudioFormatReader> check (wav.createReaderFor (new juce::MemoryInputStream (responseBytes, false), true));
            if (check == nullptr)
                throw Failure (options.responseFile->getFullPathName() + " is not a WAV file the plug-in can decode");
            // The response file has to meet the same demands on rate and completeness as the
            // input.
            checkAudioFile (*check, *options.responseFile);
            if (check->numChannels > 2)
                throw Failure (options.responseFile->getFileName() + " has " + juce::String (check->numChannels)
                               + " channels; a response is mono or stereo");
            processor.loadImpulseResponse ({ responseBytes.getData(), static_cast<int> (responseBytes.getSize()) });
            responseText = options.responseFile->getFileName();
        }
        else if (options.response || ! processor.parameters.state.hasProperty ("SelectedIR"))
        {
            // Without responses and without a request the render goes ahead with a silent wet
            // path. An explicit --response in such a build goes to resolveResponse, which refuses
            // it.
            if (! options.response && processor.impulseResponses.isEmpty())
            {
                responseText = "none (this build carries no responses; the wet path is silent)";
            }
            else
            {
                // The default travels as text through the same lookup, so its index is checked
                // against the list too: a build with 10 responses and a default of 23 stops here
                // instead of reading past the end.
                const int index = resolveResponse (processor, options.response.value_or (juce::String (ImpulseResponseCatalogue::defaultIndex)));
                // Stored under the same property that the branches here test, so the state agrees
                // with the response that is loaded next.
                processor.parameters.state.setProperty ("SelectedIR", index, nullptr);
                processor.loadImpulseResponseAt (index);
                responseText = juce::String (index) + " (" + responseName (index) + ")";
            }
        }
        else if (const auto design = processor.getDesign())
        {
            responseText = "a design on " + juce::String (design->base) + " (" + responseName (design->base) + ")";
        }
        else
        {
            // Nothing is loaded in this branch; it only describes the choice that came with the
            // state or the preset.
            const int index = processor.parameters.state.getProperty ("SelectedIR");
            responseText = juce::String (index) + " (" + responseName (index) + ", from the state)";
        }

        for (const auto& [id, valueText] : options.settings)
        {
            auto& parameter = parameterFor (processor, id);
            const auto range = parameter.getNormalisableRange();
            const double value = parseNumber (valueText, "the value of " + id);
            // Both ends of the range are allowed. The comparison uses the parameter's own units
            // and comes before the conversion, so a value out of range is reported rather than
            // silently clamped.
            if (value < range.start || value > range.end)
                throw UsageError ("value " + valueText + " for \"" + id + "\" is outside its range "
                                  + juce::String (range.start) + " .. " + juce::String (range.end));
            // Hosts set parameters as 0..1, so the value is normalised first. This comes after the
            // state and the preset, which would otherwise overwrite it.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (static_cast<float> (value)));
        }

        // Without --tail: at most the tail the plug-in reports to hosts, for these settings.
        const bool ringOut = ! options.tailSeconds.has_value();
        // Read after the settings have been applied, because the reported tail may depend on them.
        // A given --tail is used in full, without the early end.
        const double longestTailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());

        if (! options.quiet)
        {
            std::cout << "input     " << inputFile.getFullPathName() << " (" << channels << " ch, " << rate << " Hz, "
                      << reader->lengthInSamples << " samples)\n";
            std::cout << "response  " << responseText << "\n";
            std::cout << "block     " << options.blockSize << "\n";
            if (ringOut)
                std::cout << "tail      until " << quietSeconds << " s below -120 dBFS, at most " << longestTailSeconds
                          << " s (the reported tail)\n";
            else
                std::cout << "tail      " << longestTailSeconds << " s\n";
            for (const auto* id : ParameterIDs::all)
            {
                auto& p = *processor.parameters.getParameter (id);
                std::cout << juce::String (id).paddedRight (' ', 12) << juce::String (processor.parameters.getRawParameterValue (id)->load(), 6).paddedRight (' ', 14)
                          << p.getCurrentValueAsText() << "\n";
            }
        }

        const auto inputLength = static_cast<int> (reader->lengthInSamples);
        // Rounded up, so any tail above zero gives at least one sample.
        const auto longestTail = static_cast<int> (std::ceil (longestTailSeconds * rate));
        const auto quietLength = static_cast<int> (std::ceil (quietSeconds * rate));
        const auto settleLength = static_cast<int> (std::ceil (options.settleSeconds * rate));
        // One buffer holds the input followed by the tail, and the blocks are processed in place
        // in it.
        juce::AudioBuffer<float> audio (channels, inputLength + longestTail);
        // A new AudioBuffer is not zeroed, and the read below fills just the first inputLength
        // samples. Without this the tail would feed leftover memory into the reverb.
        audio.clear();
        if (! reader->read (&audio, 0, inputLength, 0, true, channels > 1))
            throw Failure ("cannot read the audio of " + inputFile.getFullPathName());

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (channels, options.blockSize);
        for (int done = 0; done < settleLength; done += options.blockSize)
        {
            const int length = juce::jmin (options.blockSize, settleLength - done);
            // Needed on each pass, since processBlock leaves its output in the buffer and that
            // would become the next input. With 1000 settling samples and blocks of 512 the passes
            // are 512 and 488 long.
            block.clear();
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0, length);
            processor.processBlock (view, midi);
        }

        {
            ProgressBar progress ("rendering", ! options.quiet);
            const int total = audio.getNumSamples();
            // total stays fixed while end can move forward once. quietRun lives outside the loop
            // because a quiet stretch spans blocks: 0.1 seconds at 44.1 kHz is 4410 samples, more
            // than eight blocks of 512.
            int end = total, quietRun = 0;
            for (int start = 0; start < end; start += options.blockSize)
            {
                const int length = juce::jmin (options.blockSize, total - start);
                // A view onto the big buffer, not a copy, so the processed samples replace the
                // input where they stand.
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, length);
                processor.processBlock (view, midi);

                // Only the appended part counts: quiet before the input's end says nothing about
                // a last note whose pre-delay is still running.
                for (int i = juce::jmax (start, inputLength); ringOut && i < start + length; ++i)
                {
                    // A single audible sample starts the count again, so a pause between echoes
                    // shorter than quietSeconds does not end the render.
                    quietRun = isQuiet (audio, i, options.bits) ? quietRun + 1 : 0;
                    if (quietRun >= quietLength)
                    {
                        // The quiet stretch itself stays in the file. With 44100 input samples and
                        // silence straight after, the run is complete at sample 48509 and end
                        // becomes 48510. The outer loop then stops too, since its next start lies
                        // at or past end.
                        end = i + 1;
                        break;
                    }
                }
                progress.update (juce::jmin (start + length, end), end);
            }
            // Trims the buffer to the part in use. The flags keep the samples and reuse the
            // memory, so a long render is not copied again.
            audio.setSize (channels, end, true, false, true);
        }

        {
            // Shown only for more than ten seconds of audio, where writing may take noticeable
            // time.
            ProgressBar progress ("writing", ! options.quiet && audio.getNumSamples() > 10 * rate);
            writeWav (outputFile, audio, rate, options.bits, [&] (int done, int total) { progress.update (done, total); });
        }

        if (options.saveState)
        {
            // Taken after processing and after the WAV is in place, so a failure here does not
            // cost the finished audio.
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            AtomicFile (*options.saveState).writeBytes (blob.getData(), blob.getSize());
        }

        if (! options.quiet)
            std::cout << "wrote     " << outputFile.getFullPathName() << " (" << audio.getNumSamples() << " samples, peak "
                      << juce::String (juce::Decibels::gainToDecibels (audio.getMagnitude (0, audio.getNumSamples()), -200.0f), 1)
                      << " dBFS)\n";
        return 0;
    }

    // Parses all arguments first, then creates the processor, and ends in either the list and
    // export requests or a render. Errors leave as exceptions; a normal return is the exit status
    // 0.
    int run (const juce::StringArray& args)
    {
        Options options;
        std::optional<std::pair<juce::String, juce::File>> exportRequest;
        std::optional<std::pair<juce::File, juce::File>> designExport;
        std::optional<juce::File> demoFile;
        bool listR = false, listP = false;
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Fetches the argument after an option and moves i along, so the loop does not see it
            // again as an option. It takes anything that follows, even text with a leading minus:
            // "--tail -1" reaches the range check and is refused there.
            const auto value = [&] (const char* flag) -> juce::String
            {
                if (i + 1 >= args.size())
                    throw UsageError (juce::String (flag) + " needs a value");
                return args[++i];
            };

            // Returns at once, without looking at later arguments or creating a processor.
            if (arg == "--help" || arg == "-h")               { std::cout << usageText; return 0; }
            else if (arg == "--response")                     options.response = value ("--response");
            else if (arg == "--response-file")                options.responseFile = cwd.getChildFile (value ("--response-file"));
            else if (arg == "--preset")                       options.preset = value ("--preset");
            else if (arg == "--design")                       options.design = cwd.getChildFile (value ("--design"));
            else if (arg == "--state")                        options.state = cwd.getChildFile (value ("--state"));
            else if (arg == "--save-state")                   options.saveState = cwd.getChildFile (value ("--save-state"));
            else if (arg == "--block")
            {
                options.blockSize = parseInt (value ("--block"), "--block");
                if (options.blockSize < 1 || options.blockSize > 65536)
                    throw UsageError ("--block must be between 1 and 65536");
            }
            else if (arg == "--tail" || arg == "--settle")
            {
                // The two options share parsing and limits; arg supplies the name for the
                // messages.
                const double seconds = parseNumber (value (arg.toRawUTF8()), arg);
                if (seconds < 0.0 || seconds > 600.0)
                    throw UsageError (arg + " must be between 0 and 600 seconds");
                if (arg == "--tail")
                    options.tailSeconds = seconds;
                else
                    options.settleSeconds = seconds;
            }
            else if (arg == "--format")
            {
                const auto f = value ("--format");
                if (f == "float32")     options.bits = 32;
                else if (f == "pcm24")  options.bits = 24;
                else if (f == "pcm16")  options.bits = 16;
                else throw UsageError ("--format must be float32, pcm24 or pcm16, not \"" + f + "\"");
            }
            else if (arg == "--set")
            {
                const auto setting = value ("--set");
                if (! setting.containsChar ('='))
                    throw UsageError ("--set wants ID=VALUE, not \"" + setting + "\"");
                // Splits at the first equals sign, so IDs may contain blanks: "Pre Delay=40" gives
                // "Pre Delay" and "40". The value is parsed later, in render, where the
                // parameter's range is known.
                options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                               setting.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg == "--quiet")                        options.quiet = true;
            else if (arg == "--list-responses")               listR = true;
            else if (arg == "--list-parameters")              listP = true;
            else if (arg == "--export-response")
            {
                // The first value is fetched in its own statement. Two calls inside one argument
                // list could run in either order and swap INDEX and FILE.
                const auto index = value ("--export-response");
                exportRequest.emplace (index, cwd.getChildFile (value ("--export-response")));
            }
            else if (arg == "--export-design")
            {
                // Fetched separately for the same reason: the design has to be taken before the
                // target file.
                const auto designFile = cwd.getChildFile (value ("--export-design"));
                designExport.emplace (designFile, cwd.getChildFile (value ("--export-design")));
            }
            else if (arg == "--make-demo-input")              demoFile = cwd.getChildFile (value ("--make-demo-input"));
            else if (arg.startsWith ("-") && arg != "-")      throw UsageError ("unknown option " + arg);
            else                                              options.positional.push_back (arg);
        }

        // Created after parsing, so a malformed command line is reported without starting the
        // plug-in. It relies on the JUCE initialiser that main holds.
        auto processor = std::make_unique<AudioPluginAudioProcessor>();

        // Validate --set IDs before any work, so a typo costs nothing.
        for (const auto& setting : options.settings)
            parameterFor (*processor, setting.first);

        if (options.design && (options.response || options.responseFile))
            throw UsageError ("--design plays its own response: leave out --response and --response-file");

        if (listR || listP || exportRequest || designExport || demoFile)
        {
            // These requests carry their own file names, so a leftover argument is treated as a
            // mistake rather than ignored.
            if (! options.positional.empty())
                throw UsageError ("unexpected " + options.positional.front());
            // Several requests may be combined. They run in this fixed order, whatever their order
            // on the command line, and the first that throws stops the rest.
            if (listR)         listResponses (*processor);
            if (listP)         listParameters (*processor);
            if (exportRequest) exportResponse (*processor, exportRequest->first, exportRequest->second);
            if (designExport)  exportDesign (designExport->first, designExport->second);
            if (demoFile)
            {
                writeWav (*demoFile, makePluckedPhrase (44100.0), 44100.0, 24);
                std::cout << "wrote " << demoFile->getFullPathName() << "\n";
            }
            return 0;
        }

        // Also catches a call without any arguments.
        if (options.positional.size() != 2)
            throw UsageError ("expected INPUT.wav OUTPUT.wav");
        return render (*processor, options);
    }
}

int main (int argc, char** argv)
{
    // Has to outlive everything that uses JUCE. The processor is owned inside run and is destroyed
    // before this object shuts JUCE down.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const UsageError& e)
    {
        // This handler has to come first: UsageError is a std::exception too, and the general
        // handler would otherwise take it and return 1.
        std::cerr << "quillon-render: " << e.what() << "\n(quillon-render --help for usage)\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        // Takes Failure and anything the standard library throws, such as running out of memory
        // for a very long file.
        std::cerr << "quillon-render: " << e.what() << "\n";
        return 1;
    }
}
