#include "../tools/gen_signal.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "logger.h"
#include "pulse_data.h"
#include "pulse_detect.h"
#include "pulse_slicer.h"

namespace {

// Outcome of one option parse, returned by value so that a test can check the result code, the
// filled parameters and the error text together.
struct parsed {
    gen_parse_result result;
    gen_params params;
    std::string err;
};

// Takes the options without a program name and puts one in front, because argument 0 is not an
// option.
parsed parse(const std::vector<const char *> &args)
{
    // gen_parse_args takes non-const pointers, hence the casts. The strings are mostly literals,
    // so they must not be written to. The argv array dies when this function returns while the
    // strings belong to the caller, so parameters may refer to the strings but not to the array.
    std::vector<char *> argv{const_cast<char *>("ismwave_gen")};
    for (const char *a : args) {
        argv.push_back(const_cast<char *>(a));
    }
    // Value-initialised, so fields the parser leaves alone start from their defaults or zero
    // instead of from garbage.
    parsed r{};
    r.result = gen_parse_args(static_cast<int>(argv.size()), argv.data(), &r.params, &r.err);
    return r;
}

// Turns segments into text such as "mark 500 off 1000", so that a failing comparison shows the
// whole sequence at once.
std::string describe(const std::vector<gen_segment> &seq)
{
    // Indexed directly by the segment's tx value, so the order must follow the numeric values of
    // off, mark and space. A new kind of segment needs an entry here.
    static const char *names[] = {"off", "mark", "space"};
    std::string s;
    for (auto const &g : seq) {
        // The space goes in front of each segment except the first. The cast drops fractions of a
        // microsecond, so the expected texts hold whole numbers.
        s += std::string(s.empty() ? "" : " ") + names[g.tx] + " " + std::to_string(static_cast<int>(g.us));
    }
    return s;
}

// Returns the file contents gen_write produces for the runs. The checks are EXPECT and not ASSERT
// because ASSERT returns without a value, which a function with a result does not allow.
std::vector<uint8_t> render(const gen_params &p, const std::vector<gen_run> &runs)
{
    file_info info;
    file_info_clear(&info);
    // The sample format is derived from the output name, as in "x.cu8" or "cf32:-"; that name is
    // not opened here, since the bytes go to a temporary file.
    uint32_t format = file_info_parse_filename(&info, p.out_spec);
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(gen_write(p, format, runs, f));
    // After writing, the file position equals the number of bytes written, which sizes the buffer.
    // This has to be read before the rewind.
    std::vector<uint8_t> bytes(static_cast<size_t>(ftell(f)));
    // C requires a repositioning call between writing and reading the same stream, and reading has
    // to start at the first byte.
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

// Silences the logger for the lifetime of one object. The destructor takes the handler out again
// even when a failed ASSERT leaves the test early, so later tests log as usual.
struct quiet_log {
    static void drop(log_level, const char *, const char *, void *) {}
    quiet_log() { r_logger_set_log_handler(drop, nullptr); }
    ~quiet_log() { r_logger_set_log_handler(nullptr, nullptr); }
};

TEST(Gen, LineCodes)
{
    struct {
        const char *name;
        std::vector<const char *> args;
        const char *rows;
        const char *expected;
    } const cases[] = {
            // gap after each fixed pulse: short = 0, long = 1, plus a closing pulse
            {"ppm", {"-m", "ppm", "--short", "500", "--long", "1000"}, "{3}a0",
                    "mark 500 off 1000 mark 500 off 500 mark 500 off 1000 mark 500"},
            {"ppm sync and pulse", {"-m", "ppm", "--short", "500", "--long", "1000", "--sync", "2000", "--pulse", "200"}, "{1}80",
                    "mark 200 off 2000 mark 200 off 1000 mark 200"},
            {"ppm rows", {"-m", "ppm", "--short", "500", "--long", "1000", "--gap", "4000"}, "{2}80/{2}40",
                    "mark 500 off 1000 mark 500 off 500 mark 500 off 4000 mark 500 off 500 mark 500 off 1000 mark 500"},
            // short pulse = 1, long pulse = 0, gaps fill the period
            {"pwm", {"-m", "pwm", "--short", "500", "--long", "1000"}, "{3}a0",
                    "mark 500 off 1000 mark 1000 off 500 mark 500"},
            {"pwm sync", {"-m", "pwm", "--short", "500", "--long", "1000", "--sync", "3000"}, "{1}80",
                    "mark 3000 off 500 mark 500"},
            {"pwm period", {"-m", "pwm", "--short", "300", "--long", "600", "--period", "1200"}, "{2}40",
                    "mark 600 off 600 mark 300"},
            // RZ: a 1 is a short pulse at the start of a long period
            {"pcm rz", {"-m", "pcm", "--short", "200", "--long", "500"}, "{4}b0",
                    "mark 200 off 800 mark 200 off 300 mark 200 off 300"},
            {"pcm rows", {"-m", "pcm", "--short", "200", "--long", "200", "--gap", "1000"}, "{2}c0/{2}c0",
                    "mark 400 off 1000 mark 400"},
            {"nrz", {"-m", "nrz", "--short", "500"}, "{8}e4",
                    "mark 1500 off 1000 mark 500 off 1000"},
            // 1 falls mid-bit, 0 rises mid-bit
            {"manchester", {"-m", "manchester", "--short", "250"}, "{4}40",
                    "off 250 mark 500 off 500 mark 250 off 250 mark 250"},
            // the carrier stays on: gaps and row gaps are the space tone
            {"fsk pcm", {"-m", "fsk_pcm", "--short", "100", "--gap", "1000"}, "{4}90/{1}80",
                    "mark 100 space 200 mark 100 space 1000 mark 100"},
            {"fsk pwm", {"-m", "fsk_pwm", "--short", "100", "--long", "200"}, "{2}80",
                    "mark 100 space 200 mark 200"},
            {"fsk manchester", {"-m", "fsk_manchester", "--short", "50"}, "{3}40",
                    "space 50 mark 100 space 100 mark 50"},
            // every element toggles the level: 1 = two short elements, 0 = one long one
            {"dmc", {"-m", "dmc", "--short", "250", "--long", "500"}, "{3}a0",
                    "mark 250 off 250 mark 500 off 250 mark 250"},
            // a trailing 0 would be a long gap, lost in the reset: end on a pulse
            {"piwm dc", {"-m", "piwm_dc", "--short", "100", "--long", "300"}, "{4}b0",
                    "mark 100 off 300 mark 100 off 100"},
            // runs of 1-bits end in a 0: "110" is 2.5 periods, "0" half of one
            {"nrzs", {"-m", "nrzs", "--short", "100"}, "{5}c0",
                    "mark 250 off 100 mark 50 off 100 mark 50"},
            {"nrzs trailing ones", {"-m", "nrzs", "--short", "100"}, "{2}40",
                    "mark 50 off 100 mark 150"},
            {"widths", {"-m", "widths"}, "300,700,300,1400,900",
                    "mark 300 off 700 mark 300 off 1400 mark 900"},
            // 12 clock pulses, the last gap --gap; the sync gap is half a short
            // shorter than its pulse, and a first 0 bit's low half lengthens it
            {"osv1", {"-m", "osv1", "--short", "100", "--gap", "300", "--sync", "400"}, "{2}40",
                    "mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 300 mark 400 off 450 mark 200 off 100"},
            {"osv1 first bit 1, default sync", {"-m", "osv1", "--short", "100", "--gap", "300"}, "{2}80",
                    "mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 100 mark 100 off 300 mark 400 off 350 mark 100 off 200 mark 100"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char *> args{"-o", "x.cu8", "--rows", c.rows};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = parse(args);
        ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
        gen_params const &p = r.params;
        std::string err;
        gen_rows rows = gen_parse_rows(p.rows);
        ASSERT_TRUE(gen_check_rows(p, rows, &err)) << err;
        EXPECT_EQ(describe(gen_encode_message(p, rows)), c.expected);
    }
}

// Values that are not given come from the file name or from other options, and the rest have fixed
// defaults.
TEST(Gen, OptionDefaultsFollowTheFileName)
{
    auto r = parse({"-o", "g001_868.3M_1024k.cs16", "-m", "pwm", "--short", "500", "--long", "1000", "--rows", "{1}80"});
    ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
    // The name carries "868.3M" and "1024k", which become the frequency and the rate without -f or
    // -s.
    EXPECT_EQ(r.params.sample_rate, 1024000u);
    EXPECT_EQ(r.params.center_frequency, 868300000u);
    // The period defaults to short plus long, 500 + 1000. The row gap and the reset below come out
    // at 4 and 16 times the long width.
    EXPECT_EQ(r.params.period_us, 1500);
    EXPECT_EQ(r.params.gap_us, 4000);
    EXPECT_EQ(r.params.reset_us, 16000);
    EXPECT_EQ(r.params.repeat, 1);
    EXPECT_FALSE(r.params.noise);

    // Also covers the "--short=10" spelling, and negative values such as "-20k", which must be
    // taken as the value of --offset and not as another option.
    auto plain = parse({"-o", "x.cu8", "-m", "nrz", "--short=10", "--rows={1}80", "--offset", "-20k", "--noise", "-30"});
    ASSERT_EQ(plain.result, GEN_PARSE_OK) << plain.err;
    // "x.cu8" names no rate, so the default of 250000 applies.
    EXPECT_EQ(plain.params.sample_rate, 250000u);
    EXPECT_EQ(plain.params.offset_hz, -20000);
    EXPECT_EQ(plain.params.reset_us, 10000); // at least 10 ms
    EXPECT_TRUE(plain.params.noise);
    EXPECT_EQ(plain.params.noise_db, -30);

    // Help is a result of its own and wins although the required options are absent.
    EXPECT_EQ(parse({"--help"}).result, GEN_PARSE_HELP);
}

TEST(Gen, OptionErrors)
{
    struct {
        std::vector<const char *> args;
        const char *err;
    } const cases[] = {
            {{"-m", "pwm", "--short", "1", "--long", "2", "--rows", "{1}80"}, "no output file (-o)"},
            {{"-o", "x.cu8", "-m", "qam", "--short", "1", "--rows", "{1}80"}, "unknown line code \"qam\""},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1", "--rows", "{1}80", "--bogus", "1"}, "unknown option --bogus"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "-1", "--rows", "{1}80"}, "invalid value for --short: -1"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1x", "--rows", "{1}80"}, "invalid value for --short: 1x"},
            {{"-o", "x.cu8", "-m", "nrz", "--rows", "{1}80"}, "no short width (--short)"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1", "--rows"}, "option --rows needs a value"},
            {{"-o", "x.cu8", "-m", "ppm", "--short", "1", "--rows", "{1}80"}, "no long width (--long)"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1", "--long", "2", "--rows", "{1}80"}, "--long does not apply to nrz, nrzs and manchester"},
            {{"-o", "x.cu8", "-m", "widths", "--rows", "500,,300"}, "--rows for widths needs positive widths in us separated by commas: 500,,300"},
            {{"-o", "x.cu8", "-m", "widths", "--rows", "500,0"}, "--rows for widths needs positive widths in us separated by commas: 500,0"},
            {{"-o", "x.cu8", "-m", "pcm", "--short", "3", "--long", "2", "--rows", "{1}80"},
                    "pcm needs short (the pulse) not above long (the bit period)"},
            {{"-o", "x.cu8", "-m", "pcm", "--short", "1", "--sync", "5", "--rows", "{1}80"}, "--sync applies to ppm, pwm and osv1"},
            {{"-o", "x.cu8", "-m", "osv1", "--short", "100", "--gap", "150", "--rows", "{1}80"}, "osv1 needs --gap above 1.5 x short"},
            {{"-o", "x.cu8", "-m", "osv1", "--short", "100", "--sync", "340", "--rows", "{1}80"}, "osv1 needs --sync of at least 3.5 x short"},
            {{"-o", "x.ook", "-m", "nrz", "--short", "1", "--rows", "{1}80"}, "cannot write format \"OOK pulse data (text)\" (x.ook)"},
            {{"-o", "x_250k.cu8", "-s", "1M", "-m", "nrz", "--short", "1", "--rows", "{1}80"},
                    "-s 1000000 contradicts the rate 250000 in the file name"},
            {{"-o", "x_433.92M.cu8", "-f", "868M", "-m", "nrz", "--short", "1", "--rows", "{1}80"},
                    "-f 868000000 contradicts the frequency 433920000 in the file name"},
            {{"-o", "x.cu8", "-s", "2.5", "-m", "nrz", "--short", "1", "--rows", "{1}80"}, "invalid sample rate: 2.5"},
            {{"-o", "x.cu8", "-m", "fsk_pcm", "--short", "1", "--offset", "80k", "--deviation", "50k", "--rows", "{1}80"},
                    "offset and deviation reach 130000 Hz, beyond half the sample rate"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1", "--every", "2", "--rows", "{1}80"}, "--every needs --duration"},
            {{"-o", "x.cu8", "-m", "nrz", "--short", "1", "--repeat", "0", "--rows", "{1}80"}, "invalid value for --repeat: 0"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.err);
        auto r = parse(c.args);
        EXPECT_EQ(r.result, GEN_PARSE_ERROR);
        EXPECT_EQ(r.err, c.err);
    }
}

// These rows are well formed and pass the option parser; the faults appear when gen_check_rows
// looks at the bits together with the line code.
TEST(Gen, RowChecks)
{
    auto r = parse({"-o", "x.cu8", "-m", "manchester", "--short", "250", "--rows", "{4}40/{4}80"});
    ASSERT_EQ(r.result, GEN_PARSE_OK);
    std::string err;
    gen_rows rows = gen_parse_rows(r.params.rows);
    ASSERT_EQ(rows.size(), 2u);
    // {4}40 is 0100 and is accepted, {4}80 is 1000 and is not. Rows are counted from 0, so the
    // message names row 1.
    EXPECT_FALSE(gen_check_rows(r.params, rows, &err));
    EXPECT_EQ(err, "manchester row 1 starts with 1; rows start with the implied 0 bit");

    // "{0}" parses to a row without bits, which would leave nothing to send. The message quotes
    // the option text as it was given.
    auto empty = parse({"-o", "x.cu8", "-m", "nrz", "--short", "250", "--rows", "{0}"});
    ASSERT_EQ(empty.result, GEN_PARSE_OK);
    EXPECT_FALSE(gen_check_rows(empty.params, gen_parse_rows(empty.params.rows), &err));
    EXPECT_EQ(err, "no bits in --rows \"{0}\"");
}

// Edges are rounded from their exact position and not by adding rounded widths. The edges after
// the lead lie at 2530.5, 2561, 2591.5 and so on, which round to 2531, 2561 and 2592 and give
// widths of 31, 30, 31. Rounding each width by itself would give 31 every time and drift by half a
// sample a bit.
TEST(Gen, EdgesFallOnTheNearestSampleWithoutDrift)
{
    // 122 us is 30.5 samples at 250 kHz: widths alternate 31 and 30.
    auto r = parse({"-o", "x.cu8", "-m", "nrz", "--short", "122", "--rows", "{8}aa", "--reset", "10000"});
    ASSERT_EQ(r.result, GEN_PARSE_OK);
    std::vector<gen_run> runs;
    std::string err;
    ASSERT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
    std::vector<uint64_t> widths;
    // Only the widths are compared as a list; the kinds of the first runs are checked separately
    // below.
    for (auto const &run : runs) {
        widths.push_back(run.samples);
    }
    // lead 2500, then edges at round(2500 + k x 30.5), the last gap merged
    // into the reset and the tail
    const std::vector<uint64_t> expected{2500, 31, 30, 31, 30, 31, 30, 31, 30 + 2500 + 2500};
    EXPECT_EQ(widths, expected);
    // Run 0 is the silent lead, so the first bit of {8}aa, a 1, is run 1.
    EXPECT_EQ(runs[1].tx, GEN_MARK);
    EXPECT_EQ(runs[2].tx, GEN_OFF);
    // The product comes first on purpose: 8 x 122 / 4 is 244 exactly, while 122 / 4 alone would be
    // cut to 30.
    EXPECT_EQ(gen_total_samples(runs), 2500u + 8 * 122 / 4 + 2500 + 2500);
}

// Transmissions repeat at a fixed interval until the duration, counted from the end of the lead,
// is used up. Here a message is 2000 us on and 3000 us of reset, so the second of the two messages
// starts 1250 samples after the first. The 0.5 s interval adds 125000 samples. A fourth
// transmission would start at 1.6 s, past the end at 1.3 s.
TEST(Gen, PeriodicTransmissions)
{
    auto r = parse({"-o", "x.cu8", "-m", "nrz", "--short", "1000", "--rows", "{2}c0", "--repeat", "2", "--reset", "3000",
            "--every", "0.5", "--duration", "1.2", "--lead-silence", "100", "--tail-silence", "0"});
    ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
    std::vector<gen_run> runs;
    std::string err;
    ASSERT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
    std::vector<uint64_t> mark_starts;
    uint64_t pos = 0;
    for (auto const &run : runs) {
        if (run.tx == GEN_MARK) {
            // The two 1 bits of {2}c0 touch and form one run of 2000 us, or 500 samples.
            EXPECT_EQ(run.samples, 500u);
            mark_starts.push_back(pos);
        }
        // Advances over off runs too, so that pos is the position in the file and ends as its
        // total length.
        pos += run.samples;
    }
    // transmissions at 0.1, 0.6 and 1.1 s, each two messages 5 ms apart
    const std::vector<uint64_t> expected{25000, 26250, 150000, 151250, 275000, 276250};
    EXPECT_EQ(mark_starts, expected);
    EXPECT_EQ(pos, 325000u); // lead + duration

    // 2 ms of signal and 600 ms of reset do not fit in 500 ms, so building the runs fails instead
    // of letting transmissions overlap.
    auto crowded = parse({"-o", "x.cu8", "-m", "nrz", "--short", "1000", "--rows", "{2}c0", "--reset", "600000",
            "--every", "0.5", "--duration", "2"});
    ASSERT_EQ(crowded.result, GEN_PARSE_OK);
    EXPECT_FALSE(gen_build_runs(crowded.params, gen_encode_message(crowded.params, gen_parse_rows(crowded.params.rows)), &runs, &err));
    EXPECT_EQ(err, "a transmission lasts 602.000000 ms, longer than --every");
}

// Pins down the byte layout of each I/Q format with a carrier whose samples are constant. An
// amplitude of 0.5 is 128 + 64 = 192 in cu8 and 64 in cs8; in cs16 it is 0x4000 and in cf32
// 0x3f000000, both stored low byte first. Phase 0 leaves the Q part at its zero value, which is
// 128 for cu8.
TEST(Gen, SampleFormatsOfASteadyCarrier)
{
    quiet_log quiet;
    struct {
        const char *out;
        std::vector<uint8_t> on;  // one complex sample with the carrier on
        std::vector<uint8_t> off; // and off
    } const cases[] = {
            // -6.0206 dBFS is half of full scale; offset 0 keeps the phase at 0
            {"x.cu8", {192, 128}, {128, 128}},
            {"x.cs8", {64, 0}, {0, 0}},
            {"x.cs16", {0x00, 0x40, 0, 0}, {0, 0, 0, 0}},
            {"cf32:-", {0, 0, 0, 0x3f, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.out);
        // The times are chosen to give few samples: 0.004 ms of lead and 4 us of reset are one
        // sample each, and a 400 us bit is 100.
        auto r = parse({"-o", c.out, "-m", "nrz", "--short", "400", "--rows", "{2}80", "--level", "-6.0206",
                "--lead-silence", "0.004", "--tail-silence", "0", "--reset", "4"});
        ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
        std::vector<gen_run> runs;
        std::string err;
        ASSERT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
        // 1 lead sample, 100 on, 100 off (the trailing 0 bit), 1 reset
        ASSERT_EQ(gen_total_samples(runs), 202u);
        auto bytes = render(r.params, runs);
        // Bytes in one complex sample, 2 to 8 depending on the format.
        size_t w = c.on.size();
        ASSERT_EQ(bytes.size(), 202 * w);
        for (size_t n = 0; n < 202; ++n) {
            std::vector<uint8_t> sample(bytes.begin() + n * w, bytes.begin() + (n + 1) * w);
            // Sample 0 is the lead, 1 to 100 are the 1 bit, and 101 to 201 are the 0 bit and the
            // reset.
            ASSERT_EQ(sample, n >= 1 && n <= 100 ? c.on : c.off) << "sample " << n;
        }
    }
}

// Complex samples of a rendered file, whatever its I/Q format.
std::vector<std::complex<double>> iq_values(const char *out, const std::vector<uint8_t> &bytes)
{
    // Values are scaled so that full scale is 1.0, which lets one set of limits serve the four
    // formats. The format is picked by the end of the name; a name that matches none of the tested
    // endings is read as 32-bit floats.
    std::vector<std::complex<double>> z;
    std::string fmt = out;
    if (fmt.ends_with(".cu8") || fmt.ends_with(".cs8")) {
        bool u = fmt.ends_with(".cu8");
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
            // cu8 is unsigned with 128 as zero, so 192 becomes 0.5. cs8 bytes have to be
            // reinterpreted as signed first, or -1 would read as 255.
            double i = u ? bytes[k] - 128.0 : static_cast<int8_t>(bytes[k]);
            double q = u ? bytes[k + 1] - 128.0 : static_cast<int8_t>(bytes[k + 1]);
            z.emplace_back(i / 128.0, q / 128.0);
        }
    }
    else if (fmt.ends_with(".cs16")) {
        for (size_t k = 0; k + 3 < bytes.size(); k += 4) {
            int16_t i, q;
            // memcpy avoids reading through a misaligned or wrongly typed pointer. The value is
            // taken in the byte order of the machine running the test.
            memcpy(&i, &bytes[k], 2);
            memcpy(&q, &bytes[k + 2], 2);
            z.emplace_back(i / 32768.0, q / 32768.0);
        }
    }
    else {
        for (size_t k = 0; k + 7 < bytes.size(); k += 8) {
            float i, q;
            memcpy(&i, &bytes[k], 4);
            memcpy(&q, &bytes[k + 4], 4);
            z.emplace_back(i, q);
        }
    }
    return z;
}

// FSK: the mark tone sits at offset + deviation, the space tone at offset -
// deviation, at the same level, with no phase jump where they meet; the
// carrier is off outside the transmission.
TEST(Gen, FskTonesInEveryIqFormat)
{
    quiet_log quiet;
    for (const char *out : {"x.cu8", "x.cs8", "x.cs16", "x.cf32"}) {
        for (const char *code : {"fsk_pcm", "fsk_pwm"}) {
            SCOPED_TRACE(std::string(out) + " " + code);
            // pcm: 1 then 0, one 400 us bit each; pwm: a 400 us pulse, a 400 us gap, a 800 us pulse
            bool pcm = std::string(code) == "fsk_pcm";
            // The two codes are given widths that share one timeline at the start: at 400 us, or
            // 100 samples, a piece, the first mark and the first space coincide. In pwm the 800 us
            // period leaves a 400 us gap after the short pulse, and the 0 bit adds an 800 us
            // pulse.
            auto r = parse({"-o", out, "-m", code, "--short", "400", "--long", pcm ? "400" : "800", "--period", "800",
                    "--rows", "{2}80", "--offset", "20k", "--deviation", "40k", "--level", "-6",
                    "--lead-silence", "0.4", "--tail-silence", "0", "--reset", "400"});
            ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
            std::vector<gen_run> runs;
            std::string err;
            ASSERT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
            auto z = iq_values(out, render(r.params, runs));
            // 100 lead samples, 100 of mark, 100 of space, then (pwm) 200 of mark, then 100 of reset
            const std::vector<std::pair<size_t, double>> tones = pcm
                    ? std::vector<std::pair<size_t, double>>{{100, 60000.0}, {200, -20000.0}}
                    : std::vector<std::pair<size_t, double>>{{100, 60000.0}, {200, -20000.0}, {300, 60000.0}};
            // pcm has 100 + 200 + 100 samples; pwm has 100 + 100 + 100 + 200 + 100.
            ASSERT_EQ(z.size(), pcm ? 400u : 600u);
            for (auto [start, hz] : tones) {
                // The phase runs on across the edge, so the first sample of a
                // tone is still one step of the one before; from there on each
                // step is this tone's (within 8-bit rounding), and so is their mean.
                double expected = 2 * M_PI * hz / 250000.0;
                double sum = 0.0;
                for (size_t n = start + 1; n < start + 100; ++n) {
                    // The angle between neighbouring samples measures frequency independently of
                    // the absolute phase. 60 kHz turns 1.508 radians a sample and -20 kHz turns
                    // -0.503, both within half a turn, so arg gives the step without wrapping.
                    double step = std::arg(z[n] * std::conj(z[n - 1]));
                    ASSERT_NEAR(step, expected, 0.03) << "sample " << n;
                    // -6 dBFS is an amplitude of 0.501; the margin leaves room for the coarse
                    // steps of the 8-bit formats.
                    ASSERT_NEAR(std::abs(z[n]), 0.5, 0.012) << "sample " << n;
                    sum += step;
                }
                // The loop takes 99 steps, from start + 1 to start + 99. Their sum is the phase
                // difference of the two end samples, so rounding in between cancels and the mean
                // can be held to a much tighter limit than a single step.
                EXPECT_NEAR(sum / 99, expected, 0.001) << "tone at " << start;
            }
            // The first sample, the last one before the mark and the last of the reset must be
            // silent.
            for (size_t n : {size_t{0}, size_t{99}, z.size() - 1}) {
                EXPECT_LT(std::abs(z[n]), 0.01) << "sample " << n;
            }
        }
    }
}

// The single row bit is 0, which in nrz sends no carrier, so the file holds noise alone and its
// power can be measured directly.
TEST(Gen, NoiseIsSeededAndHasTheRequestedPower)
{
    auto make = [](const char *seed) {
        auto r = parse({"-o", "cf32:-", "-m", "nrz", "--short", "100", "--rows", "{1}00", "--noise", "-20", "--seed", seed,
                "--lead-silence", "400"});
        EXPECT_EQ(r.result, GEN_PARSE_OK) << r.err;
        std::vector<gen_run> runs;
        std::string err;
        EXPECT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
        return render(r.params, runs);
    };
    // Equal seeds must give identical bytes, and a different seed different ones. This also makes
    // the statistics below repeatable, since they are taken from one fixed sequence.
    auto a = make("5");
    EXPECT_EQ(make("5"), a);
    EXPECT_NE(make("6"), a);

    std::vector<float> iq(a.size() / 4);
    memcpy(iq.data(), a.data(), a.size());
    double power = 0.0, mean_i = 0.0;
    for (size_t k = 0; k < iq.size(); k += 2) {
        power += iq[k] * iq[k] + iq[k + 1] * iq[k + 1];
        mean_i += iq[k];
    }
    size_t n = iq.size() / 2;
    // The 400 ms lead alone gives 100000 samples; the bit, the reset and the tail come on top.
    EXPECT_GT(n, 100000u);
    EXPECT_NEAR(power / n, 0.01, 0.0003); // -20 dBFS over both components
    EXPECT_NEAR(mean_i / n, 0.0, 0.001);
}

// The am.s16 and fm.s16 outputs must equal what the receiver's own functions compute from the cu8
// output. Here the recording is demodulated in one call, so filter state lost or reset between the
// generator's chunks would show up as differing samples.
TEST(Gen, DemodulatedFormatsMatchTheReceiverAcrossChunks)
{
    quiet_log quiet;
    baseband_init();
    // Long enough to span several internal chunks of 65536 samples.
    const char *args_rows = "{16}a5c3";
    // Called once for each format. No seed is given, so the comparison relies on the default seed
    // producing the same noise each time.
    auto make = [&](const char *out) {
        auto r = parse({"-o", out, "-m", "fsk_pwm", "--short", "4000", "--long", "8000", "--rows", args_rows, "--repeat", "4",
                "--noise", "-25", "--offset", "5k"});
        EXPECT_EQ(r.result, GEN_PARSE_OK) << r.err;
        std::vector<gen_run> runs;
        std::string err;
        EXPECT_TRUE(gen_build_runs(r.params, gen_encode_message(r.params, gen_parse_rows(r.params.rows)), &runs, &err));
        // Guards the purpose of the test: a shorter signal might fit in too few chunks to cross
        // their boundaries.
        EXPECT_GT(gen_total_samples(runs), 3u * 65536);
        return render(r.params, runs);
    };
    auto cu8 = make("x.cu8");
    size_t n = cu8.size() / 2;

    std::vector<uint16_t> env(n);
    std::vector<int16_t> am(n), fm(n);
    // Both states start at zero, as at the beginning of a recording.
    lowpass_filter_state lp{};
    fm_discriminator_state st{};
    envelope_detect(cu8, env);
    baseband_low_pass_filter(env, am, &lp);
    baseband_demod_FM(cu8, fm, 250000, 0.1f, &st);

    auto as_s16 = [](const std::vector<uint8_t> &bytes) {
        std::vector<int16_t> v(bytes.size() / 2);
        memcpy(v.data(), bytes.data(), bytes.size());
        return v;
    };
    EXPECT_EQ(as_s16(make("x.am.s16")), am);
    EXPECT_EQ(as_s16(make("x.fm.s16")), fm);
}

// The rows each slicer call handed to the decoder, as "{bits}hex" codes.
std::vector<std::string> g_sliced;

// Stands in for a decoder: it turns the sliced rows into the notation of --rows and stores them as
// one string per call, such as "{12}a5f0/{12}a5f0".
int capture_rows(r_decoder *, bitbuffer *bits)
{
    std::string msg;
    for (unsigned r = 0; r < bits->num_rows; ++r) {
        // Two digits a byte for the whole bit buffer, plus the terminating zero, so even a row
        // that fills the buffer fits.
        char hex[2 * BITBUFFER_ROW_BYTES * BITBUFFER_MAX_ROWS + 1];
        // Whole bytes are printed, which is why 12 bits of a5f come back as "a5f0" in the expected
        // values.
        bitrow_snprint(bits->row_data[r], bits->bits_per_row[r], hex, sizeof(hex));
        msg += (r ? "/{" : "{") + std::to_string(bits->bits_per_row[r]) + "}" + hex;
    }
    g_sliced.push_back(msg);
    return 1;
}

// Runs a cu8 recording through the receiver's chain as the file input does:
// blocks of 131072 samples, then one silent block.
void slice_recording(std::vector<uint8_t> cu8, r_decoder *decoder, int (*slicer)(const pulse_data *, r_decoder *))
{
    // Counted in samples; a cu8 sample takes two bytes, hence the factors of 2 below.
    constexpr size_t BLOCK = 131072;
    // Rounds down to whole blocks and adds two, one for the remainder and one of silence that lets
    // the detector end the last package. For example, 300000 bytes contain one full block of
    // 262144, so the result is three blocks. The fill value 128 is zero in cu8.
    cu8.resize((cu8.size() / (2 * BLOCK) + 2) * 2 * BLOCK, 128);
    pulse_detect *pd = pulse_detect_create();
    ASSERT_NE(pd, nullptr);
    pulse_detect_set_levels(pd, 0, 0.0f, -12.1442f, 9.0f, 0);
    // Static objects keep their contents between calls, so both are cleared before use.
    static pulse_data ook, fsk;
    pulse_data_clear(&ook);
    pulse_data_clear(&fsk);
    std::vector<uint16_t> env(BLOCK);
    std::vector<int16_t> am(BLOCK), fm(BLOCK);
    // The filter and discriminator states live outside the loop because a block continues where
    // the previous one ended.
    lowpass_filter_state lp{};
    fm_discriminator_state fs{};
    for (size_t pos = 0; pos < cu8.size() / 2; pos += BLOCK) {
        // The resize above made the length a multiple of the block, so the last span is complete
        // too.
        std::span<const uint8_t> block(cu8.data() + 2 * pos, 2 * BLOCK);
        envelope_detect(block, env);
        baseband_low_pass_filter(env, am, &lp);
        baseband_demod_FM(block, fm, 250000, 0.1f, &fs);
        int kind;
        // One block can hold several packages. The detector is called again with the same block
        // until it returns 0, and only then may the next block follow.
        while ((kind = pulse_detect_package(pd, am.data(), fm.data(), BLOCK, 250000, pos, &ook, &fsk, 0)) != 0) {
            // Modulation values from FSK_DEMOD_MIN_VAL up are FSK. Packages of the other kind are
            // still taken from the detector but not sliced.
            bool want_fsk = decoder->modulation >= FSK_DEMOD_MIN_VAL;
            if (kind == PULSE_DATA_OOK && !want_fsk) {
                slicer(&ook, decoder);
            }
            else if (kind == PULSE_DATA_FSK && want_fsk) {
                slicer(&fsk, decoder);
            }
        }
    }
    pulse_detect_free(pd);
}

TEST(Gen, RecordingsSliceBackToTheirRows)
{
    quiet_log quiet;
    baseband_init();
    struct {
        const char *name;
        std::vector<const char *> gen_args;
        r_decoder decoder;
        int (*slicer)(const pulse_data *, r_decoder *);
        std::vector<std::string> expected;
    } const cases[] = {
            {"pwm", {"-m", "pwm", "--short", "500", "--long", "1000", "--gap", "2500", "--reset", "8000", "--rows", "{12}a5f/{12}a5f"},
                    {.name = "pwm", .modulation = OOK_PWM, .short_us = 500, .long_us = 1000, .reset_us = 4000, .gap_us = 1800},
                    pulse_slicer_pwm, {"{12}a5f0/{12}a5f0"}},
            {"ppm", {"-m", "ppm", "--pulse", "500", "--short", "1000", "--long", "2000", "--gap", "4000", "--reset", "10000", "--rows", "{10}b24/{4}6"},
                    {.name = "ppm", .modulation = OOK_PPM, .short_us = 1000, .long_us = 2000, .reset_us = 6000, .gap_us = 3000},
                    pulse_slicer_ppm, {"{10}b240/{4}60"}},
            {"manchester", {"-m", "manchester", "--short", "500", "--reset", "8000", "--rows", "{16}5a3c"},
                    {.name = "mc", .modulation = OOK_MC_ZEROBIT, .short_us = 500, .reset_us = 3000},
                    pulse_slicer_manchester_zerobit, {"{16}5a3c"}},
            // the final gap adds reset / long = 10 zero bits
            {"nrz", {"-m", "nrz", "--short", "500", "--reset", "10000", "--rows", "{12}aaf"},
                    {.name = "nrz", .modulation = OOK_PCM, .short_us = 500, .long_us = 500, .reset_us = 5000},
                    pulse_slicer_pcm, {"{22}aaf000"}},
            {"fsk pcm", {"-m", "fsk_pcm", "--short", "100", "--deviation", "40k", "--rows", "{48}aaaaaa2dd4c3"},
                    {.name = "fsk", .modulation = FSK_PCM, .short_us = 100, .long_us = 100, .reset_us = 1000},
                    pulse_slicer_pcm, {"{48}aaaaaa2dd4c3"}},
            {"fsk pwm", {"-m", "fsk_pwm", "--short", "100", "--long", "200", "--gap", "800", "--rows", "{24}aaaaaa/{16}2dd4"},
                    {.name = "fskpwm", .modulation = FSK_PWM, .short_us = 100, .long_us = 200, .reset_us = 1000, .gap_us = 500},
                    pulse_slicer_pwm, {"{24}aaaaaa/{16}2dd4"}},
            {"fsk manchester", {"-m", "fsk_manchester", "--short", "100", "--rows", "{24}5a3c96"},
                    {.name = "fskmc", .modulation = FSK_MC_ZEROBIT, .short_us = 100, .reset_us = 1000},
                    pulse_slicer_manchester_zerobit, {"{24}5a3c96"}},
            {"dmc", {"-m", "dmc", "--short", "500", "--long", "1000", "--reset", "8000", "--rows", "{12}b3a"},
                    {.name = "dmc", .modulation = OOK_DMC, .short_us = 500, .long_us = 1000, .reset_us = 4000, .tolerance_us = 200},
                    pulse_slicer_dmc, {"{12}b3a0"}},
            // a trailing 0 would be a long gap, lost in the reset: end on a pulse
            {"piwm dc", {"-m", "piwm_dc", "--short", "200", "--long", "600", "--reset", "8000", "--rows", "{11}b3a"},
                    {.name = "piwm", .modulation = OOK_PIWM_DC, .short_us = 200, .long_us = 600, .reset_us = 4000, .tolerance_us = 100},
                    pulse_slicer_piwm_dc, {"{11}b3a0"}},
            {"nrzs", {"-m", "nrzs", "--short", "500", "--reset", "8000", "--rows", "{12}b3a"},
                    {.name = "nrzs", .modulation = OOK_NRZS, .short_us = 500, .reset_us = 4000},
                    pulse_slicer_nrzs, {"{12}b3a0"}},
            // the Oregon Scientific v1 timings; rows starting with 0 and with 1
            {"osv1", {"-m", "osv1", "--short", "1465", "--gap", "3500", "--sync", "5780", "--reset", "20000", "--rows", "{32}a5c3e1f0"},
                    {.name = "osv1", .modulation = OOK_MC_OSV1, .short_us = 1465, .reset_us = 14000, .gap_us = 3500, .sync_us = 5780},
                    pulse_slicer_osv1, {"{32}a5c3e1f0"}},
            {"osv1 first bit 0", {"-m", "osv1", "--short", "1465", "--gap", "3500", "--sync", "5780", "--reset", "20000", "--rows", "{20}3c96e"},
                    {.name = "osv1", .modulation = OOK_MC_OSV1, .short_us = 1465, .reset_us = 14000, .gap_us = 3500, .sync_us = 5780},
                    pulse_slicer_osv1, {"{20}3c96e0"}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        // an offset carrier in noise 25 dB below it
        std::vector<const char *> args{"-o", "x.cu8", "--offset", "15k", "--noise", "-35"};
        args.insert(args.end(), c.gen_args.begin(), c.gen_args.end());
        auto r = parse(args);
        ASSERT_EQ(r.result, GEN_PARSE_OK) << r.err;
        gen_params const &p = r.params;
        std::string err;
        std::vector<gen_run> runs;
        ASSERT_TRUE(gen_build_runs(p, gen_encode_message(p, gen_parse_rows(p.rows)), &runs, &err));
        r_decoder decoder = c.decoder;
        decoder.decode_cb = capture_rows;
        g_sliced.clear();
        slice_recording(render(p, runs), &decoder, c.slicer);
        EXPECT_EQ(g_sliced, c.expected);
    }
}

} // namespace
