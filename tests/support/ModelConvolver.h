#pragma once

#include <pffft.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace testing_support
{
    /** The convolver's block step as a plain model: a deque of spectra, newest at the front, and
        the whole sum done with PFFFT's own multiply-accumulate at the sample that completes a
        block, partitions 1 .. N-1 in order, then partition 0. The partitions are its own, or
        read from elsewhere at that sample (a convolver whose partitions are being rewritten). */
    template <int N>
    struct ModelConvolver
    {
        using PartitionSource = std::function<const float* (int)>;

        PFFFT_Setup* setup = pffft_new_setup (1024, PFFFT_REAL);
        std::deque<std::vector<float>> history = std::deque<std::vector<float>> (N, std::vector<float> (1024));
        std::vector<std::vector<float>> partitions = std::vector<std::vector<float>> (N, std::vector<float> (1024));
        PartitionSource source;
        std::vector<float> work = std::vector<float> (1024), output = std::vector<float> (512), overlap = std::vector<float> (512);
        size_t position = 0;

        /** Partitions from the first 512 N samples of h. */
        explicit ModelConvolver (const std::vector<float>& h)
        {
            for (size_t j = 0; j < N; ++j)
            {
                std::copy_n (h.begin() + static_cast<std::ptrdiff_t> (512 * j), 512, partitions[j].begin());
                pffft_transform (setup, partitions[j].data(), partitions[j].data(), nullptr, PFFFT_FORWARD);
            }
            source = [this] (int j) { return partitions[static_cast<size_t> (j)].data(); };
        }

        explicit ModelConvolver (PartitionSource partitionSource) : source (std::move (partitionSource)) {}

        ~ModelConvolver() { pffft_destroy_setup (setup); }
        ModelConvolver (const ModelConvolver&) = delete;
        ModelConvolver& operator= (const ModelConvolver&) = delete;

        float processSample (float x)
        {
            work[position] = x;
            if (position == 511)
            {
                pffft_transform (setup, work.data(), work.data(), nullptr, PFFFT_FORWARD);
                history.pop_back();
                history.push_front (work);
                std::fill (work.begin(), work.end(), 0.0f);
                for (int j = 1; j <= N; ++j)
                    pffft_zconvolve_accumulate (setup, history[static_cast<size_t> (j % N)].data(), source (j % N), work.data(), 1.0f / 1024.0f);
                pffft_transform (setup, work.data(), work.data(), nullptr, PFFFT_BACKWARD);
                for (size_t i = 0; i < 512; ++i)
                {
                    output[i] = work[i] + overlap[i];
                    overlap[i] = work[512 + i];
                    work[512 + i] = 0.0f;
                }
                position = 0;
            }
            else
            {
                ++position;
            }
            return output[position];
        }
    };
}
