// Feeds setStateInformation the crafted corpus, then random mutations of valid and crafted
// blobs, for a bounded time. After every restore the instance must still be sane: every
// parameter finite and inside its range, "SelectedIR" absent or a catalogue index, and a
// save followed by a restore must give the same values back.

#include "processor/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // An empty block gives an empty vector.
    Bytes toBytes (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // Fragments that steer mutations into the interesting parts of the parser and the repair.
    const char* const dictionary[] = {
        "<", ">", "/>", "</op>", "<op ", "\"", "=", "&", ";", "&#x110000;", "&#0;", "&amp;", "<!--", "-->",
        "<![CDATA[", "]]>", "<!DOCTYPE op [<!ENTITY a \"&a;\">]>", "<?xml version=\"1.0\"?>",
        "<PARAM id=\"Mix\" value=\"", "<PARAM id=\"Drive\"/>", "<FOO id=\"Lowpass\" value=\"-3\"/>",
        " SelectedIR=\"", " presetName=\"", "<DESIGN base=\"", " springs=\"", " length=\"", " decay=\"", "nan", "-inf", "1e999", "-1e-999", "37", "38", "-1",
        "4294967301", "0x10", "\xf0", "\xc3\xa9", "\xed\xa0\x80", "\xff", " ", "\t", "\r\n",
    };

    // Holds the inputs seen so far and derives new ones from them. The same seed, with the same
    // seeds list in the same order, repeats the same sequence of mutations. mutate() needs at
    // least one entry in seeds; main() adds two before the first call.
    struct Fuzzer
    {
        juce::Random random;
        std::vector<Bytes> seeds;

        explicit Fuzzer (juce::int64 seed) : random (seed) {}

        // Returns 0 to size - 1, and 0 for a size of 0, since nextInt() needs a positive limit. A
        // caller that indexes with the result must therefore rule out an empty container itself.
        size_t pick (size_t size) { return size == 0 ? 0 : static_cast<size_t> (random.nextInt (static_cast<int> (size))); }

        // Writes the length field of the wrapper that JUCE's copyXmlToBinary() puts round the XML:
        // bytes 4 to 7, lowest byte first. 300 is stored as 2c 01 00 00. A blob shorter than 8
        // bytes has no complete field and is left alone.
        void setLength (Bytes& blob, juce::uint32 length)
        {
            if (blob.size() >= 8)
                for (int i = 0; i < 4; ++i)
                    blob[static_cast<size_t> (4 + i)] = static_cast<juce::uint8> (length >> (8 * i));
        }

        Bytes mutate()
        {
            // Works on a copy, so the seeds stay as they were loaded, and applies 1 to 8 changes
            // one after another.
            auto blob = seeds[pick (seeds.size())];
            const int count = 1 + random.nextInt (8);

            for (int m = 0; m < count; ++m)
            {
                // Ranges up to and including blob.size(), so that an insertion can also append at
                // the end.
                const auto at = pick (blob.size() + 1);

                switch (random.nextInt (8))
                {
                    // Earlier rounds may have erased everything, so the cases that overwrite a
                    // byte test for an empty blob first.
                    case 0: if (! blob.empty()) blob[pick (blob.size())] ^= static_cast<juce::uint8> (1 << random.nextInt (8)); break;
                    case 1: if (! blob.empty()) blob[pick (blob.size())] = static_cast<juce::uint8> (random.nextInt (256)); break;
                    case 2: blob.insert (blob.begin() + static_cast<std::ptrdiff_t> (at), static_cast<juce::uint8> (random.nextInt (256))); break;
                    case 3:
                    {
                        // Removes 1 to 64 bytes, cut off at the end: with 100 bytes, at = 98 and a
                        // pick of 20, end is 100 and two bytes go. If at is already the end,
                        // nothing is removed.
                        const auto end = juce::jmin (blob.size(), at + pick (64) + 1);
                        if (at < end)
                            blob.erase (blob.begin() + static_cast<std::ptrdiff_t> (at), blob.begin() + static_cast<std::ptrdiff_t> (end));
                        break;
                    }
                    // Two of the eight cases insert a dictionary word, which makes this the
                    // likeliest change.
                    case 4:
                    case 5:
                    {
                        const char* word = dictionary[pick (std::size (dictionary))];
                        blob.insert (blob.begin() + static_cast<std::ptrdiff_t> (at), word, word + std::strlen (word));
                        break;
                    }
                    case 6:
                    {
                        // Splice: a random slice of another seed.
                        const auto& other = seeds[pick (seeds.size())];
                        // Copies at most 255 bytes. An empty seed gives from = 0 and length = 0,
                        // so nothing is inserted. The blob is a separate copy, so inserting from
                        // the seed it came from is no problem.
                        const auto from = pick (other.size());
                        const auto length = juce::jmin (other.size() - from, pick (256));
                        blob.insert (blob.begin() + static_cast<std::ptrdiff_t> (at), other.begin() + static_cast<std::ptrdiff_t> (from),
                                     other.begin() + static_cast<std::ptrdiff_t> (from + length));
                        break;
                    }
                    default:
                    {
                        // Lengths at and around the correct one, size - 9, and at the limits of
                        // signed and unsigned 32-bit numbers. For short blobs the subtraction
                        // wraps: 8 - 9 becomes 0xffffffff.
                        const juce::uint32 lengths[] = { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff,
                                                         static_cast<juce::uint32> (blob.size()) - 8,
                                                         static_cast<juce::uint32> (blob.size()) - 9,
                                                         static_cast<juce::uint32> (blob.size()) };
                        // In a blob longer than 9 bytes a wrong length survives only if the last
                        // step of mutate() leaves it alone, which happens one time in four.
                        setLength (blob, lengths[pick (std::size (lengths))]);
                        break;
                    }
                }
            }

            // Mostly keep the wrapper honest, so that the XML behind it gets exercised.
            if (blob.size() > 9 && random.nextInt (4) != 0)
                setLength (blob, static_cast<juce::uint32> (blob.size() - 9));

            return blob;
        }
    };

    // Gives the XML inside a saved blob for use in messages. It skips the 8 header bytes and drops
    // the final zero byte, so a blob of 109 bytes yields 100 bytes of text.
    juce::String textOf (const juce::MemoryBlock& blob)
    {
        return blob.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (blob.getSize()) - 9)
                                  : juce::String();
    }

    // Returns an empty string if all is well, otherwise a description of the first problem. It is
    // not a passive check: it saves the state and restores it into the same processor, so the next
    // input meets an instance that has been through that round trip.
    juce::String checkSanity (AudioPluginAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto& range = ranged->getNormalisableRange();
            // The raw value is in the parameter's own unit, so it can be held against the range
            // directly. The test for finite comes first because a NaN would pass both comparisons
            // with the limits.
            const float value = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();

            if (! std::isfinite (value) || value < range.start || value > range.end)
                return ranged->getParameterID() + " = " + juce::String (value);
        }

        // A missing property reads as a void var and is accepted. Otherwise 0 to 37 passes, while
        // -1 and 38 are reported.
        const auto selected = processor.parameters.copyState().getProperty ("SelectedIR");

        if (! selected.isVoid() && ! juce::isPositiveAndBelow (static_cast<int> (selected), ImpulseResponseCatalogue::numEntries))
            return "SelectedIR = " + selected.toString();

        // Filled in the order of ParameterIDs::all, so that index i below names the same
        // parameter. The comparison after the restore is exact, so the saved text must carry
        // enough digits to give back the same float.
        std::vector<float> before;
        for (const auto* id : ParameterIDs::all)
            before.push_back (processor.parameters.getRawParameterValue (id)->load());
        const auto nameBefore = processor.presetManager.getCurrentPreset();
        const auto designBefore = processor.getDesign();

        // A design that plays is one the generator takes: every value in range, and what the
        // state says plays.
        if (designBefore.has_value() && quillon::springgen::validated (*designBefore) != designBefore)
            return "a design out of range plays";
        if (designBefore.has_value() && processor.getCurrentResponseIndex() != designBefore->base)
            return "the design's base is not the response the state names";

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        for (size_t i = 0; i < before.size(); ++i)
            if (const auto after = processor.parameters.getRawParameterValue (ParameterIDs::all[i])->load(); after != before[i])
                return juce::String ("save and restore changed ") + ParameterIDs::all[i] + " from " + juce::String (before[i], 9)
                       + " to " + juce::String (after, 9) + " (saved as " + textOf (saved) + ")";

        if (processor.presetManager.getCurrentPreset() != nameBefore)
            return "save and restore changed the preset name";

        if (processor.getDesign() != designBefore)
            return "save and restore changed the design (saved as " + textOf (saved) + ")";

        return {};
    }

    // A restore that hangs is a failure too: the watchdog saves the input and aborts.
    std::mutex currentLock;
    // The input being restored now, shared between the main thread, which writes it, and the
    // watchdog, which saves it after a hang. Both take currentLock.
    Bytes current;
    std::atomic<juce::int64> finishedRuns { 0 };

    // Runs on its own thread and looks once a second whether finishedRuns has moved. Any progress
    // resets the count; ten looks in a row without it end the process. The count runs from the
    // start of the thread, so the set-up in main() before the first run falls under the same
    // limit.
    void watch (std::atomic<bool>& done)
    {
        juce::int64 lastSeen = -1;

        // The sleep is the loop's last step, so a finished program may wait up to a second for
        // this thread to notice done.
        for (int quietSeconds = 0; ! done; std::this_thread::sleep_for (std::chrono::seconds (1)))
        {
            const auto seen = finishedRuns.load();
            quietSeconds = seen == lastSeen ? quietSeconds + 1 : 0;
            lastSeen = seen;

            if (quietSeconds >= 10)
            {
                const std::lock_guard<std::mutex> lock (currentLock);
                const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("state-fuzz-hang.bin");
                file.replaceWithData (current.data(), current.size());
                std::printf ("FAILED: a restore has not returned for 10 s (input written to %s)\n", file.getFullPathName().toRawUTF8());
                // abort() does not promise to flush stdio, so without this the message could be
                // lost.
                std::fflush (stdout);
                std::abort();
            }
        }
    }

    // Restores one input into the given processor and checks the result; false means a problem was
    // found and the input written to a file. The processor is reused from run to run, so state
    // left by earlier inputs is part of what is tested.
    bool runOne (AudioPluginAudioProcessor& processor, const Bytes& blob, const juce::String& label)
    {
        {
            // The lock covers only the copy. Held during the restore, it would keep the watchdog
            // from saving the input in just the case it is there for.
            const std::lock_guard<std::mutex> lock (currentLock);
            current = blob;
        }

        processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
        const auto problem = checkSanity (processor);

        // Counted after checkSanity(), so a hang in its own save and restore is caught as well.
        ++finishedRuns;

        if (problem.isEmpty())
            return true;

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("state-fuzz-failure.bin");
        file.replaceWithData (blob.data(), blob.size());
        std::printf ("FAILED on %s: %s (input written to %s)\n", label.toRawUTF8(), problem.toRawUTF8(),
                     file.getFullPathName().toRawUTF8());
        return false;
    }
}

// Runs the corpus files first and unchanged, then mutations until either limit is reached. The
// exit code is 0 for no failures, 1 for a failed check and 2 for missing arguments.
int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::printf ("usage: %s <corpus folder> <seconds> <max runs> [seed]\n", argv[0]);
        return 2;
    }

    // Declared before the processor so that JUCE is shut down only after the processor has been
    // destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double seconds = juce::String (argv[2]).getDoubleValue();
    const auto maxRuns = juce::String (argv[3]).getLargeIntValue();
    // Without a seed argument the clock supplies one. It appears in the summary and in the label
    // of a failed mutation, so that the run can be repeated.
    const auto seed = argc > 4 ? juce::String (argv[4]).getLargeIntValue() : juce::Time::currentTimeMillis();

    std::atomic<bool> done { false };
    std::thread watchdog ([&done] { watch (done); });
    // Each return from here on must go through this: destroying a std::thread that has not been
    // joined terminates the program.
    const auto finish = [&] (int result) { done = true; watchdog.join(); return result; };

    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    Fuzzer fuzzer (seed);

    // Valid blobs of our own, plus every crafted case.
    {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        fuzzer.seeds.push_back (toBytes (blob));
        // Makes the second seed differ from the first in the stored index and in a preset name
        // with characters outside ASCII. Both changes stay in the processor when the corpus
        // begins.
        processor->parameters.state.setProperty ("SelectedIR", 5, nullptr);
        processor->presetManager.setCurrentPreset ("Surf \xc3\xa9t\xc3\xa9");
        processor->getStateInformation (blob);
        fuzzer.seeds.push_back (toBytes (blob));
    }

    auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.bin");
    // The order decides which seed a random number picks, so it must not depend on how the file
    // system lists the folder.
    files.sort();

    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto bytes = toBytes (data);

        if (! runOne (*processor, bytes, file.getFileName()))
            return finish (1);

        // Becomes a seed only after passing unchanged, so the mutations start from inputs that are
        // known to restore well.
        fuzzer.seeds.push_back (bytes);
    }

    // Started after the corpus, so the time limit applies to the mutations alone. It is read after
    // each run, so the last one may go slightly past it.
    const auto start = std::chrono::steady_clock::now();
    juce::int64 runs = 0;
    double elapsed = 0.0;

    while (runs < maxRuns && elapsed < seconds)
    {
        if (! runOne (*processor, fuzzer.mutate(), "mutation " + juce::String (runs) + " of seed " + juce::String (seed)))
            return finish (1);

        // A fresh instance now and then, so a restore into untouched state is covered too.
        if (++runs % 5000 == 0)
            processor = std::make_unique<AudioPluginAudioProcessor>();

        elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    std::printf ("state fuzz: %d corpus files, %lld mutated runs in %.1f s (seed %lld), no failures\n",
                 files.size(), static_cast<long long> (runs), elapsed, static_cast<long long> (seed));
    return finish (0);
}
