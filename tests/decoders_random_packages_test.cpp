// Random transmissions must not print records. For every line code, 10000
// packages of random bits are encoded with the timings of the default
// decoders of that line code (an equal share for each, from a random stream
// of its own, so that a decoder added later does not change what the others
// send) and offered to every default decoder of the line code, so that each
// slicer turns them into well-formed rows of random bits. Rows are
// independent, never repeats of one another: a protocol without an integrity
// check may rightly accept a row that a transmitter repeated, but not chance.
//
// An 8-bit check passes one random row in 256 by design, so a sound decoder
// may still accept a chance row of exactly its length now and then: the
// packages give a decoder with an 8-bit check on one message length well
// under one record on average. A decoder without a working check accepts
// dozens. At most two chance records per decoder are allowed; each is shown.
//
// A few default protocols carry no integrity check at all: every code of
// their length is a code some transmitter may send, so a random row of that
// length is a valid message. They are named below with the reason; for them
// the bound is one chance record in 200 packages, which still catches a
// decoder that lost its length and framing checks.
//
// The decoders disabled by default are left out: the catalogue disables them
// because their protocols carry too little to tell them from chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "../tools/gen_signal.h"
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "list.h"
#include "logger.h"
#include "pulse_data.h"
#include "r_api.h"

namespace {

struct line_code_case {
    const char *name;
    unsigned modulation;
    gen_line_code code;
};

const line_code_case line_code_cases[] = {
        {"OOK_PCM", OOK_PCM, GEN_PCM},
        {"OOK_PPM", OOK_PPM, GEN_PPM},
        {"OOK_PWM", OOK_PWM, GEN_PWM},
        {"OOK_MC_ZEROBIT", OOK_MC_ZEROBIT, GEN_MANCHESTER},
        {"OOK_DMC", OOK_DMC, GEN_DMC},
        {"OOK_PIWM_RAW", OOK_PIWM_RAW, GEN_NRZ},
        {"OOK_PIWM_DC", OOK_PIWM_DC, GEN_PIWM_DC},
        {"OOK_NRZS", OOK_NRZS, GEN_NRZS},
        {"FSK_PCM", FSK_PCM, GEN_FSK_PCM},
        {"FSK_PWM", FSK_PWM, GEN_FSK_PWM},
        {"FSK_MC_ZEROBIT", FSK_MC_ZEROBIT, GEN_FSK_MANCHESTER},
        {"OOK_MC_OSV1", OOK_MC_OSV1, GEN_OSV1},
};

void PrintTo(const line_code_case &c, std::ostream *os)
{
    *os << c.name;
}

struct unchecked_protocol {
    const char *decoder_name;
    const char *reason;
};
const unchecked_protocol unchecked_protocols[] = {
        {"Generic Remote SC226x EV1527", "a 24-bit code and a closing 1, sent one frame per package"},
        {"Chuango Security Technology", "a 24-bit code and a closing 1, sent one frame per package"},
        {"Security+ (Keyfob)", "unchecked halves, paired across packages by wall-clock time, and the "
                               "packages here follow each other far faster than any keyfob's"},
};

const unchecked_protocol *unchecked(const r_decoder *decoder)
{
    for (auto const &u : unchecked_protocols) {
        if (strcmp(u.decoder_name, decoder->name) == 0) {
            return &u;
        }
    }
    return nullptr;
}

struct chance_record {
    const r_decoder *decoder;
    std::string record;
};
std::vector<chance_record> *g_records;

void count_record(r_decoder *decoder, data_record *data)
{
    char buf[4096];
    data_print_jsons(data, buf, sizeof buf);
    g_records->push_back({decoder, buf});
    data_free(data);
}

void drop_log(r_decoder *, int, data_record *data)
{
    data_free(data);
}

void quiet(log_level, const char *, const char *, void *) {}

// The transmitter's settings for one decoder's timings: rows apart by more
// than the decoder's row gap and less than its reset, when it has one.
gen_params params_for(const r_decoder &d, gen_line_code code)
{
    gen_params p{};
    p.code = code;
    p.short_us = d.short_us;
    p.long_us = d.long_us > 0 ? d.long_us : d.short_us;
    if (code == GEN_NRZ || code == GEN_MANCHESTER || code == GEN_FSK_MANCHESTER || code == GEN_NRZS) {
        p.long_us = p.short_us;
    }
    if ((code == GEN_PCM || code == GEN_FSK_PCM) && p.short_us > p.long_us) {
        p.long_us = p.short_us;
    }
    p.pulse_us = std::min(p.short_us, p.long_us) / 2;
    p.period_us = p.short_us + p.long_us;
    double const reset = d.reset_us > 0 ? d.reset_us : 10 * p.long_us;
    p.gap_us = d.gap_us > 0 && d.gap_us * 1.25 < reset ? d.gap_us * 1.25 : reset * 1.5;
    p.reset_us = reset * 2;
    return p;
}

// A sample rate that gives the shortest width at least 8 samples.
uint32_t rate_for(const gen_params &p)
{
    uint32_t rate = 250000;
    while (p.short_us * rate / 1e6 < 8 && rate < 4096000) {
        rate *= 2;
    }
    return rate;
}

// Transmitter states -> one package: carrier (the mark tone for FSK) is a
// pulse, everything else a gap; edges fall on the nearest sample.
void fill_package(pulse_data *pulses, const std::vector<gen_segment> &seq, const gen_params &p, uint32_t rate)
{
    pulse_data_clear(pulses);
    pulses->sample_rate = rate;
    double const spu = rate / 1e6;
    double t = 0.0;
    int64_t edge = 0;
    auto width_to = [&](double us) {
        t += us;
        int64_t next = std::llround(t * spu);
        int w = static_cast<int>(std::max<int64_t>(next - edge, 1));
        edge = next;
        return w;
    };
    size_t k = 0;
    while (k < seq.size() && pulses->pulse_count < MAX_PULSES) {
        if (seq[k].tx != GEN_MARK) {
            width_to(seq[k++].us); // a leading gap belongs to the silence before
            continue;
        }
        int pulse = width_to(seq[k++].us);
        double gap_us = 0.0;
        while (k < seq.size() && seq[k].tx != GEN_MARK) {
            gap_us += seq[k++].us;
        }
        bool const last = k >= seq.size() || pulses->pulse_count + 1 == MAX_PULSES;
        int gap = width_to(last ? gap_us + p.reset_us : gap_us);
        pulses->pulse[pulses->pulse_count] = pulse;
        pulses->gap[pulses->pulse_count] = gap;
        pulses->pulse_count += 1;
    }
}

struct random_packages : ::testing::TestWithParam<line_code_case> {
    r_config cfg;
    ptr_list decoders{};

    void SetUp() override
    {
        r_logger_set_log_handler(quiet, nullptr);
        r_init_cfg(&cfg);
        register_all_protocols(&cfg, 0);
        for (unsigned i = 0; i < cfg.demod->active_decoders.count; ++i) {
            auto *decoder = static_cast<r_decoder *>(cfg.demod->active_decoders.items[i]);
            decoder->data_cb = count_record;
            decoder->log_cb = drop_log;
            if (decoder->modulation == GetParam().modulation) {
                list_push(&decoders, decoder);
            }
        }
    }

    void TearDown() override
    {
        list_free_elems(&decoders, nullptr);
        r_free_cfg(&cfg);
        r_logger_set_log_handler(nullptr, nullptr);
    }
};

TEST_P(random_packages, ChanceRecordsStayRare)
{
    line_code_case const lc = GetParam();
    if (decoders.count == 0) {
        GTEST_SKIP() << "no decoder of this line code is built";
    }
    bool const fsk = lc.modulation >= FSK_DEMOD_MIN_VAL;
    unsigned const share = (10000 + decoders.count - 1) / decoders.count;
    auto pulses = std::make_unique<pulse_data>();
    std::vector<chance_record> records;
    g_records = &records;
    for (unsigned i = 0; i < decoders.count; ++i) {
        auto const *timing = static_cast<r_decoder *>(decoders.items[i]);
        std::seed_seq seed(timing->name, timing->name + strlen(timing->name));
        std::mt19937 rng(seed);
        gen_params p = params_for(*timing, lc.code);
        uint32_t const rate = rate_for(p);
        for (unsigned n = 0; n < share; ++n) {
            gen_rows rows(1 + rng() % 3);
            for (auto &row : rows) {
                row.resize(4 + rng() % 300);
                for (auto &bit : row) {
                    bit = rng() & 1;
                }
                if (lc.code == GEN_MANCHESTER || lc.code == GEN_FSK_MANCHESTER) {
                    row[0] = 0; // the zero-bit slicer implies it
                }
            }
            fill_package(pulses.get(), gen_encode_message(p, rows), p, rate);
            size_t const before = records.size();
            if (fsk) {
                run_fsk_demods(&decoders, pulses.get());
            }
            else {
                run_ook_demods(&decoders, pulses.get());
            }
            for (size_t k = before; k < records.size(); ++k) {
                std::cout << "chance record from package " << n << " in the timings of " << timing->name << ": "
                          << records[k].record << "\n";
            }
        }
    }
    g_records = nullptr;
    for (unsigned i = 0; i < decoders.count; ++i) {
        auto const *decoder = static_cast<r_decoder *>(decoders.items[i]);
        auto n = std::count_if(records.begin(), records.end(), [&](auto const &r) { return r.decoder == decoder; });
        if (unchecked_protocol const *u = unchecked(decoder)) {
            EXPECT_LE(n, share * decoders.count / 200) << decoder->name << " accepted " << n << " chance rows (" << u->reason << ")";
        }
        else {
            EXPECT_LE(n, 2) << decoder->name << " accepted " << n << " chance rows";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LineCodes, random_packages, ::testing::ValuesIn(line_code_cases),
        [](const ::testing::TestParamInfo<line_code_case> &info) { return std::string(info.param.name); });

} // namespace
