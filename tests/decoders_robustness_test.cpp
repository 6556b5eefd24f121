// Every decoder of the catalogue, run over bit buffers the air could bring:
// random rows of every length from 0 to a few hundred bits, the same random
// row repeated (so that decoders looking for repeats get past that check),
// rows of all zeros and all ones, and rows of mixed lengths. Nothing is
// expected of the results; the sanitizer build reports any read beyond a
// row, and every record handed on must keep to the decoder's field list.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "bitbuffer.h"
#include "catalogue.h"
#include "data.h"
#include "decoder_harness.h"
#include "decoder.h"
#include "list.h"
#include "logger.h"
#include "r_api.h"

namespace {

void check_record(r_decoder *decoder, data_record *data)
{
    decoder_harness_detail::check_fields(decoder, data);
    data_free(data);
}

void drop_log(r_decoder *, int, data_record *data)
{
    data_free(data);
}

void quiet(log_level, const char *, const char *, void *) {}

struct robustness : ::testing::Test {
    r_config cfg;

    void SetUp() override
    {
        r_logger_set_log_handler(quiet, nullptr);
        r_init_cfg(&cfg);
        register_all_protocols(&cfg, 2);
        ASSERT_GT(cfg.demod->active_decoders.count, 0u);
        for (unsigned i = 0; i < cfg.demod->active_decoders.count; ++i) {
            auto *decoder = static_cast<r_decoder *>(cfg.demod->active_decoders.items[i]);
            decoder->data_cb = check_record;
            decoder->log_cb = drop_log;
        }
    }

    void TearDown() override
    {
        r_free_cfg(&cfg);
        r_logger_set_log_handler(nullptr, nullptr);
    }

    // Runs every decoder on its own copy: decoders may change the buffer.
    void run_all(const bitbuffer &bits, const std::string &what)
    {
        for (unsigned i = 0; i < cfg.demod->active_decoders.count; ++i) {
            auto *decoder = static_cast<r_decoder *>(cfg.demod->active_decoders.items[i]);
            bitbuffer copy = bits;
            int result = decoder->decode_cb(decoder, &copy);
            if (result < DECODE_FAIL_SANITY) {
                ADD_FAILURE() << decoder->name << " returned the unknown result " << result << " on " << what;
            }
        }
    }
};

void add_row(bitbuffer *bits, unsigned len, std::mt19937 &rng, int fill)
{
    if (bits->num_rows > 0) {
        bitbuffer_add_row(bits);
    }
    for (unsigned b = 0; b < len; ++b) {
        bitbuffer_add_bit(bits, fill < 0 ? static_cast<int>(rng() & 1) : fill);
    }
}

TEST_F(robustness, EveryRowLengthOfRandomZeroAndOneBits)
{
    std::mt19937 rng(20261223);
    for (unsigned len = 0; len <= 320; ++len) {
        for (int fill : {-1, 0, 1}) {
            bitbuffer bits{};
            add_row(&bits, len, rng, fill);
            run_all(bits, "one row of " + std::to_string(len) + " bits, fill " + std::to_string(fill));
        }
    }
}

TEST_F(robustness, RepeatedAndMixedRows)
{
    std::mt19937 rng(7);
    for (unsigned len = 0; len <= 320; len += (len < 130 ? 1 : 7)) {
        // one random row sent several times, as sensors repeat a message
        for (unsigned repeats : {2u, 3u, 6u, 12u}) {
            bitbuffer bits{};
            add_row(&bits, len, rng, -1);
            for (unsigned r = 1; r < repeats && bits.num_rows < BITBUFFER_MAX_ROWS; ++r) {
                bitbuffer_add_row(&bits);
                for (unsigned b = 0; b < len; ++b) {
                    bitbuffer_add_bit(&bits, bitbuffer_get_bit(&bits, 0, b));
                }
            }
            run_all(bits, std::to_string(repeats) + " repeats of " + std::to_string(len) + " bits");
        }
        // rows of different lengths, up to the row limit
        bitbuffer bits{};
        for (unsigned r = 0; r < BITBUFFER_MAX_ROWS; ++r) {
            add_row(&bits, (len * (r + 1)) % 321, rng, -1);
        }
        run_all(bits, "mixed rows from " + std::to_string(len) + " bits");
    }
}

} // namespace
