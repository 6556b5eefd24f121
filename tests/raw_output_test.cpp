// What the sample loop hands to raw outputs and the grabber: every block
// whole, as read, before the sample limit cuts it; never the silence that
// ends a file input, never a demodulated input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "r_api.h"
#include "raw_output.h"
#include "samp_grab.h"
#include "sample_loop.h"

namespace {
struct recording_output {
    raw_output output; // first, so the output pointer is the recorder's
    std::vector<std::pair<uint32_t, int>> frames; // length, sample size
};

void record_frame(raw_output *output, const uint8_t *, uint32_t len, int sample_size)
{
    reinterpret_cast<recording_output *>(output)->frames.emplace_back(len, sample_size);
}

void no_free(raw_output *) {}

struct SampleLoopRaw : ::testing::Test {
    r_config *cfg = r_create_cfg();
    recording_output recorder = {{record_frame, no_free}, {}};
    uint32_t freq = 433920000;
    std::vector<uint8_t> block = std::vector<uint8_t>(4000, 128);
    SampleLoopRaw()
    {
        cfg->report_time = REPORT_TIME_OFF;
        cfg->demod->sample_size = 2;
        list_push(&cfg->raw_output_list, &recorder.output);
        cfg->demod->grabber = samp_grab_create(1 << 20);
        cfg->demod->grabber->frequency = &freq;
        cfg->demod->grabber->samp_rate = &cfg->samp_rate;
        cfg->demod->grabber->sample_size = &cfg->demod->sample_size;
    }
    ~SampleLoopRaw() override
    {
        list_clear(&cfg->raw_output_list, nullptr);
        r_free_cfg(cfg);
        free(cfg);
    }
    void run(uint32_t len) { sdr_callback(block.data(), len, cfg); }
};

TEST_F(SampleLoopRaw, OnlyRealSamplesReachRawOutputsAndTheGrabber)
{
    cfg->bytes_to_read = 1000; // cuts what is processed, not what is relayed
    run(4000);
    EXPECT_EQ(recorder.frames, (std::vector<std::pair<uint32_t, int>>{{4000, 2}}));
    EXPECT_EQ(cfg->demod->grabber->length, 1000u);

    cfg->bytes_to_read = 0;
    cfg->demod->silence_block = 1;
    run(4000);
    cfg->demod->silence_block = 0;
    EXPECT_EQ(recorder.frames.size(), 1u) << "the closing silence was relayed";
    EXPECT_EQ(cfg->demod->grabber->length, 1000u) << "the closing silence was grabbed";

    cfg->demod->input_info.format = FMT_AM_S16;
    run(4000);
    EXPECT_EQ(recorder.frames.size(), 1u) << "a demodulated input was relayed";
    EXPECT_EQ(cfg->demod->grabber->length, 1000u) << "a demodulated input was grabbed";

    cfg->demod->input_info.format = FMT_CS16;
    cfg->demod->sample_size = 4;
    run(4002); // whole samples only go to the grabber
    EXPECT_EQ(recorder.frames.back(), (std::pair<uint32_t, int>{4002, 4}));
    EXPECT_EQ(cfg->demod->grabber->length, 1000u + 4000u);
}
} // namespace
