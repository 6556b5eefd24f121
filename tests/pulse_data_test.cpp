#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "pulse_data.h"

#include "pulse_package.h"

namespace {

// Runs the writer against a temporary file and returns everything it wrote. The rewind is needed
// because a stream opened for update must be repositioned between writing and reading; it also
// flushes what the writer left buffered.
std::string write_to_string(const std::function<void(FILE *)> &writer)
{
    FILE *file = tmpfile();
    writer(file);
    std::string text;
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), file)) > 0) {
        text.append(buf, n);
    }
    fclose(file);
    return text;
}

// The local time in the headers changes from run to run; everything else is
// compared exactly.
// A stamp is "YYYY-MM-DD hh:mm:ss" with an optional "Z" or "+hhmm".
std::string mask_times(const std::string &text)
{
    // In a shape, d stands for a digit, s for a plus or minus sign, and anything else for itself.
    // Positions past the end read as a null character, which matches nothing in the shapes used,
    // so a stamp cut short at the end of the text is left unmasked.
    auto matches = [&](size_t at, const char *shape) {
        for (size_t i = 0; shape[i]; ++i) {
            char c = at + i < text.size() ? text[at + i] : '\0';
            bool ok = shape[i] == 'd' ? c >= '0' && c <= '9' : shape[i] == 's' ? c == '+' || c == '-' : c == shape[i];
            if (!ok) {
                return false;
            }
        }
        return true;
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (!matches(i, "dddd-dd-dd dd:dd:dd")) {
            out += text[i++];
            continue;
        }
        // The date and time shape is 19 characters long. The zone suffix is swallowed too, so the
        // masked text is the same whichever way the zone is written.
        i += 19;
        if (matches(i, "Z")) {
            i += 1;
        }
        else if (matches(i, "sdddd")) {
            i += 5;
        }
        out += "<time>";
    }
    return out;
}

// Loads packages from the text until the loader returns an empty one.
std::vector<pairs> load_all(const std::string &text, uint32_t sample_rate, std::vector<uint32_t> *rates = nullptr)
{
    // The stream reads directly from this buffer, so the copy has to stay alive and unchanged
    // until fclose.
    std::string copy = text;
    FILE *file = fmemopen(copy.data(), copy.size(), "r");
    std::vector<pairs> packages;
    // One object is reused for every load, so pairs left over from an earlier package would show
    // up in a later result. An empty package marks the end of the input and is not stored.
    auto data = std::make_unique<pulse_data>();
    for (;;) {
        pulse_data_load(file, data.get(), sample_rate);
        if (data->pulse_count == 0) {
            break;
        }
        packages.push_back(package_pairs(*data));
        // The rate is taken from the loaded package, not from the argument, because a capture
        // string line can change it.
        if (rates) {
            rates->push_back(data->sample_rate);
        }
    }
    fclose(file);
    return packages;
}

TEST(PulseText, DumpWritesTheBlockExactly)
{
    // At 250 kHz a sample lasts 4 us, so the pair 100, 200 is dumped as 400 800 and the pair 3,
    // 1000 as 12 4000.
    auto data = make_package(250000, {{100, 200}, {3, 1000}});
    data->freq1_hz = 433.92e6f;
    data->centerfreq_hz = 433.92e6f;
    data->depth_bits = 8;
    // The levels have more decimals than the dump prints, which pins the rounding to one place:
    // 42.1442 becomes 42.1 and 12.06 becomes 12.1.
    data->range_db = 42.1442f;
    data->rssi_db = -3.44f;
    data->snr_db = 12.06f;
    data->noise_db = -15.5f;
    std::string header = write_to_string([](FILE *f) { pulse_data_print_pulse_header(f); });
    EXPECT_EQ(mask_times(header), ";pulse data\n;version 1\n;timescale 1us\n;created <time>\n");

    std::string ook = write_to_string([&](FILE *f) { pulse_data_dump(f, data.get()); });
    EXPECT_EQ(mask_times(ook), ";received <time>\n"
                               ";ook 2 pulses\n"
                               ";freq1 433920000\n"
                               ";centerfreq 433920000 Hz\n"
                               ";samplerate 250000 Hz\n"
                               ";sampledepth 8 bits\n"
                               ";range 42.1 dB\n"
                               ";rssi -3.4 dB\n"
                               ";snr 12.1 dB\n"
                               ";noise -15.5 dB\n"
                               "400 800\n"
                               "12 4000\n"
                               ";end\n");

    // A nonzero f2_estimate is what turns the same package into an FSK one; the dump then says fsk
    // and gains a freq2 line.
    data->f2_estimate = -2000;
    data->freq2_hz = 433.86e6f;
    std::string fsk = write_to_string([&](FILE *f) { pulse_data_dump(f, data.get()); });
    const std::string fsk_lines = ";fsk 2 pulses\n;freq1 433920000\n;freq2 433860000\n;centerfreq ";
    // The comparison starts after the first newline because the received line holds the clock, and
    // it covers only the lines that differ from the OOK block.
    EXPECT_EQ(fsk.substr(fsk.find('\n') + 1, fsk_lines.size()), fsk_lines);
}

TEST(PulseText, DumpedPackagesLoadBackIdentical)
{
    const pairs first = {{120, 240}, {1, 1}, {60, 5000}};
    const pairs second = {{7, 9}};
    std::string text = write_to_string([&](FILE *f) {
        pulse_data_print_pulse_header(f);
        auto ook = make_package(250000, first);
        ook->freq1_hz = 433920000;
        pulse_data_dump(f, ook.get());
        auto fsk = make_package(250000, second);
        fsk->f2_estimate = 1;
        fsk->freq1_hz = 433984000; // each one exact in single precision
        fsk->freq2_hz = 433856000;
        fsk->centerfreq_hz = 433920000;
        pulse_data_dump(f, fsk.get());
    });

    std::string copy = text;
    FILE *file = fmemopen(copy.data(), copy.size(), "r");
    auto data = std::make_unique<pulse_data>();

    pulse_data_load(file, data.get(), 250000);
    EXPECT_EQ(package_pairs(*data), first);
    EXPECT_EQ(data->freq1_hz, 433920000.0f);
    EXPECT_EQ(data->sample_rate, 250000u);
    EXPECT_EQ(data->f2_estimate, 0); // an OOK package
    EXPECT_EQ(data->centerfreq_hz, 0.0f);

    // an FSK package again, its FM estimates from the frequencies: 64 kHz
    // of the 125 kHz half rate either side of the centre
    pulse_data_load(file, data.get(), 250000);
    EXPECT_EQ(package_pairs(*data), second);
    EXPECT_EQ(data->freq1_hz, 433984000.0f);
    EXPECT_EQ(data->freq2_hz, 433856000.0f);
    EXPECT_EQ(data->centerfreq_hz, 433920000.0f);
    EXPECT_EQ(data->f1_estimate, 16777);
    EXPECT_EQ(data->f2_estimate, -16777);
    std::string again = write_to_string([&](FILE *f) { pulse_data_dump(f, data.get()); });
    EXPECT_NE(again.find("\n;fsk 1 pulses\n;freq1 "), std::string::npos);

    pulse_data_load(file, data.get(), 250000);
    EXPECT_EQ(data->pulse_count, 0u);
    fclose(file);
}

TEST(PulseText, LoaderSkipsMalformedLines)
{
    // Only three lines count as pairs: two non-negative numbers that fit in 32 signed bits, with
    // exactly one space, comma or tab between them and nothing in front. Text after the second
    // number is ignored. Rejected lines do not end the package, so the three pairs arrive
    // together.
    const std::string text = ";pulse data\n"
                             "\n"
                             "100 200\n"
                             "-5 100\n"
                             "100 -5\n"
                             "abc def\n"
                             "100\n"
                             "100 \n"
                             "100  200\n"
                             " 100 200\n"
                             "99999999999 1\n"
                             "1 99999999999999999999999\n"
                             "300,400\n"
                             "2147483647\t0 trailing text\n"
                             ";end\n";
    EXPECT_EQ(load_all(text, 1000000), (std::vector<pairs>{{{100, 200}, {300, 400}, {2147483647, 0}}}));
}

TEST(PulseText, LoaderScalesToTheSampleRate)
{
    // 2.5 samples per microsecond: truncated, and a width that no longer
    // fits after scaling is skipped like an overflowing one
    const std::string text = "3 5\n1000000000 1\n11 12\n";
    // The pair 3, 5 scales to 7.5 and 12.5 and is stored as 7, 12. A width of 1000000000 would
    // become 2500000000, above the 32-bit limit of 2147483647, so the whole pair is dropped and
    // 11, 12 follows as 27, 30.
    EXPECT_EQ(load_all(text, 2500000), (std::vector<pairs>{{{7, 12}, {27, 30}}}));
}

TEST(PulseText, LoaderStopsAtTheLastPairAndResumes)
{
    std::string text = ";pulse data\n;received now\n";
    // Each pulse width equals its line number, so the values at the split show whether a line was
    // lost or read twice: the first package must end with 1200 and the second begin with 1201.
    for (int i = 1; i <= 1300; ++i) {
        text += std::to_string(i) + " 1\n";
    }
    text += ";end\n";
    std::vector<pairs> packages = load_all(text, 1000000);
    // Fatal checks on the sizes come first because the lines below index into the vectors.
    ASSERT_EQ(packages.size(), 2u);
    ASSERT_EQ(packages[0].size(), MAX_PULSES);
    EXPECT_EQ(packages[0].back(), std::make_pair(1200, 1));
    ASSERT_EQ(packages[1].size(), 100u);
    EXPECT_EQ(packages[1].front(), std::make_pair(1201, 1));
}

TEST(PulseText, LoaderPackageEdges)
{
    struct row {
        const char *name;
        const char *text;
        std::vector<pairs> packages;
        std::vector<uint32_t> rates;
    };
    // At 500 kHz a width of 10 us is 5 samples. An end line before any pair yields no empty
    // package, the end of the file closes a package as well as an end line does, and a comment
    // line after pairs closes it too. In the last row the earlier pair keeps its scaling while the
    // package rate becomes 1 MHz; 0100 and 0200 read as hexadecimal give 256 and 512.
    const row rows[] = {
            {"header only", ";pulse data\n;version 1\n;timescale 1us\n;created x\n", {}, {}},
            {"leading end line", ";end\n10 20\n;end\n", {{{5, 10}}}, {500000}},
            {"no end line", "10 20\n30 40", {{{5, 10}, {15, 20}}}, {500000}},
            {"comment after pairs ends", "10 20\n;x\n30 40\n", {{{5, 10}}, {{15, 20}}}, {500000, 500000}},
            // capture strings count in microseconds whatever the file's rate
            {"capture string line", "10 20\nAAB1 02 0100 0200 01 55\n", {{{5, 10}, {256, 512}}}, {1000000}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint32_t> rates;
        // 0.5 samples per microsecond
        EXPECT_EQ(load_all(r.text, 500000, &rates), r.packages);
        // There is one rate per package, so this also fails when the number of packages is off.
        EXPECT_EQ(rates, r.rates);
    }
}

TEST(PulseText, LoaderReadsFrequencies)
{
    auto data = std::make_unique<pulse_data>();
    std::string text = ";fsk 1 pulses\n;freq1 433920000\n;freq2 -40000\n5 5\n;end\n";
    FILE *file = fmemopen(text.data(), text.size(), "r");
    pulse_data_load(file, data.get(), 1000000);
    fclose(file);
    EXPECT_EQ(data->freq1_hz, 433920000.0f);
    EXPECT_EQ(data->freq2_hz, -40000.0f);
    EXPECT_EQ(data->pulse_count, 1u);
    // without a centre frequency the estimates are offsets from 0 Hz, held
    // at the end of the scale
    EXPECT_EQ(data->f1_estimate, 32767);
    EXPECT_EQ(data->f2_estimate, -2621);

    // a second frequency at the centre still marks the package as FSK
    text = ";fsk 1 pulses\n;freq1 433950000\n;freq2 433920000\n;centerfreq 433920000 Hz\n5 5\n;end\n";
    file = fmemopen(text.data(), text.size(), "r");
    pulse_data_load(file, data.get(), 1000000);
    fclose(file);
    EXPECT_EQ(data->f1_estimate, 1966);
    EXPECT_EQ(data->f2_estimate, -1);
}

TEST(Vcd, HeaderText)
{
    struct row {
        uint32_t rate;
        const char *freq;
        const char *timescale;
    };
    // The time unit gets finer between 500 kHz and 1 MHz, from 1 us to 100 ns. The timestamps of
    // the package changes count in this unit, so header and changes have to agree on it.
    const row rows[] = {
            {250000, "250.000kHz", "1 us"},
            {500000, "500.000kHz", "1 us"},
            {1000000, "1.000MHz", "100 ns"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.rate);
        std::string text = write_to_string([&](FILE *f) { pulse_data_print_vcd_header(f, r.rate); });
        EXPECT_EQ(mask_times(text), std::string("$date <time> $end\n"
                                                "$version ismwave 0.1.0 $end\n"
                                                "$comment Acquisition at ")
                                            + r.freq + " Hz $end\n$timescale " + r.timescale + " $end\n"
                                            + "$scope module ismwave $end\n"
                                              "$var wire 1 / FRAME $end\n"
                                              "$var wire 1 ' AM $end\n"
                                              "$var wire 1 \" FM $end\n"
                                              "$upscope $end\n"
                                              "$enddefinitions $end\n"
                                              "#0 0/ 0' 0\"\n");
    }
}

TEST(Vcd, PackageChanges)
{
    struct row {
        uint32_t rate;
        int ch_id;
        const char *text;
    };
    const row rows[] = {
            {250000, '\'', "#40 1/ 1'\n#48 0'\n#60 1'\n#64 0'\n#84 0/\n"},
            {1000000, '"', "#100 1/ 1\"\n#120 0\"\n#150 1\"\n#160 0\"\n#210 0/\n"},
            // steps per sample are no whole number: 4.17 at 2400 kHz, 9.77
            // at 1024 kHz, 0.83 at 12 MHz, where whole steps would be 4, 9 and 0
            {2400000, '\'', "#42 1/ 1'\n#50 0'\n#63 1'\n#67 0'\n#88 0/\n"},
            {1024000, '\'', "#98 1/ 1'\n#117 0'\n#146 1'\n#156 0'\n#205 0/\n"},
            {12000000, '\'', "#8 1/ 1'\n#10 0'\n#12 1'\n#13 0'\n#18 0/\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.rate);
        auto data = make_package(r.rate, {{2, 3}, {1, 5}}, 10);
        EXPECT_EQ(write_to_string([&](FILE *f) { pulse_data_print_vcd(f, data.get(), r.ch_id); }), r.text);
    }
    auto empty = make_package(250000, {}, 10);
    EXPECT_EQ(write_to_string([&](FILE *f) { pulse_data_print_vcd(f, empty.get(), '\''); }), "");
}

TEST(LogicMarks, MarksPulsesAndGapsWithinTheBuffer)
{
    struct row {
        const char *name;
        uint64_t stream_pos;
        pairs widths;
        uint8_t bits;
        const char *expected; // one digit per byte of a 16-byte buffer at stream position 100
    };
    // A pulse sample is marked with the given bits plus bit 0, a gap sample with bit 0 alone, so
    // bits 2 gives 3 and 1 while bits 4 gives 5 and 1. The buffer covers positions 100 to 115. A
    // package starting at 98 with a pulse of 4 has only two pulse samples left inside. The row at
    // 10 ends exactly at 100 and the row at 116 starts just past the buffer, so both leave it
    // untouched.
    const row rows[] = {
            {"started in an earlier block", 98, {{4, 3}, {2, 20}}, 2, "3311133111111111"},
            {"inside, rest untouched", 104, {{2, 2}}, 4, "0000551100000000"},
            {"runs past the end", 110, {{4, 30}}, 2, "0000000000333311"},
            {"entirely before", 10, {{50, 40}}, 2, "0000000000000000"},
            {"entirely after", 116, {{5, 5}}, 2, "0000000000000000"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto data = make_package(1000000, r.widths, r.stream_pos);
        // Starts zeroed, since the function writes only the bytes the package covers and the
        // expected strings show the others as 0.
        uint8_t buf[16] = {};
        pulse_data_dump_raw(buf, sizeof(buf), 100, data.get(), r.bits);
        std::string marks;
        for (uint8_t b : buf) {
            marks += static_cast<char>('0' + b);
        }
        EXPECT_EQ(marks, r.expected);
    }
}

TEST(PulseRecord, KeysValuesAndFormats)
{
    struct row {
        const char *name;
        bool fsk;
        const char *json;
        std::vector<std::pair<std::string, std::string>> formats;
    };
    const std::vector<std::pair<std::string, std::string>> ook_formats = {{"mod", ""}, {"count", ""},
            {"pulses", ""}, {"freq1_Hz", "%u Hz"}, {"freq_Hz", ""}, {"rate_Hz", ""}, {"depth_bits", ""},
            {"range_dB", "%.1f dB"}, {"rssi_dB", "%.1f dB"}, {"snr_dB", "%.1f dB"}, {"noise_dB", "%.1f dB"}};
    std::vector<std::pair<std::string, std::string>> fsk_formats = ook_formats;
    // The position matters because the keys are compared in order: freq2_Hz comes right after
    // freq1_Hz, which is at index 3.
    fsk_formats.insert(fsk_formats.begin() + 4, {"freq2_Hz", "%u Hz"});
    const row rows[] = {
            {"OOK", false,
                    R"({"mod":"OOK","count":2,"pulses":[3,6,33,0],"freq1_Hz":433900000,"freq_Hz":433920000,)"
                    R"("rate_Hz":300000,"depth_bits":8,"range_dB":42.1442,"rssi_dB":-3.5,"snr_dB":12.25,"noise_dB":-15.75})",
                    ook_formats},
            {"FSK", true,
                    R"({"mod":"FSK","count":2,"pulses":[3,6,33,0],"freq1_Hz":433900000,"freq2_Hz":433860000,)"
                    R"("freq_Hz":433920000,"rate_Hz":300000,"depth_bits":8,"range_dB":42.1442,"rssi_dB":-3.5,)"
                    R"("snr_dB":12.25,"noise_dB":-15.75})",
                    fsk_formats},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // 300 kHz: one sample is 3.33 us, so the widths truncate
        auto data = make_package(300000, {{1, 2}, {10, 0}});
        data->f2_estimate = r.fsk ? 1500 : 0;
        data->freq1_hz = 433.9e6f;
        // Set for the OOK row as well, which shows that the key is left out because of the
        // modulation and not because the value is missing.
        data->freq2_hz = 433.86e6f;
        data->centerfreq_hz = 433.92e6f;
        data->depth_bits = 8;
        data->range_db = 42.1442f;
        data->rssi_db = -3.5f;
        data->snr_db = 12.25f;
        data->noise_db = -15.75f;
        data_record *record = pulse_data_print_data(data.get());
        ASSERT_NE(record, nullptr);
        char json[1024];
        data_print_jsons(record, json, sizeof(json));
        EXPECT_EQ(std::string(json), r.json);
        std::vector<std::pair<std::string, std::string>> formats;
        // The record is a linked list with one node per key. Keys and formats are copied into
        // strings here, and a missing format is noted as an empty one.
        for (data_record *d = record; d; d = d->next) {
            EXPECT_STREQ(d->label, "") << d->key;
            formats.emplace_back(d->key, d->format ? d->format : "");
        }
        EXPECT_EQ(formats, r.formats);
        data_free(record);
    }
}

TEST(PulseRecord, WidthsAreTheTruncatedExactQuotient)
{
    // 998 kHz: 499 samples are exactly 500 us, which a rounded per-sample
    // factor would turn into 499.99... and truncate to 499
    auto data = make_package(998000, {{499, 998}, {1497, 1}});
    data_record *record = pulse_data_print_data(data.get());
    ASSERT_NE(record, nullptr);
    // The keys start with mod, count and pulses, so the array is in the third node. The key is
    // checked before the value is cast, because reading another kind of value as a pointer would
    // be undefined.
    data_record *pulses = record->next->next;
    ASSERT_STREQ(pulses->key, "pulses");
    auto *array = static_cast<struct data_array *>(pulses->value.v_ptr);
    // Pulses and gaps alternate in one flat array, so two pairs make four values.
    ASSERT_EQ(array->count, 4);
    auto *values = static_cast<const int *>(array->values);
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{500, 1000, 1500, 1}));
    data_free(record);
}

TEST(PulseData, ShiftKeepsTheNewerHalf)
{
    // Fills the package to its capacity of 1200 pairs with a different pulse width in each, so the
    // values show exactly which pairs were kept.
    pairs widths;
    for (int i = 1; i <= 1200; ++i) {
        widths.emplace_back(i, 10);
    }
    auto data = make_package(1000000, widths, 1000);
    pulse_data_shift(data.get());
    ASSERT_EQ(data->pulse_count, 600u);
    EXPECT_EQ(data->pulse[0], 601);
    EXPECT_EQ(data->pulse[599], 1200);
    EXPECT_EQ(data->gap[599], 10);
    // the package now starts where pair 600 started: 1000 + sum(1..600) + 600 * 10
    EXPECT_EQ(data->stream_pos, 1000u + 180300u + 6000u);
}

TEST(PulseData, DebugListing)
{
    auto data = make_package(1000000, {{12, 345}, {6789, 1}});
    testing::internal::CaptureStderr();
    pulse_data_print(data.get());
    // Period is the sum of pulse and gap, here 12 + 345 = 357.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pulse data: 2 pulses\n"
                                                      "[  0] Pulse:   12, Gap:  345, Period:  357\n"
                                                      "[  1] Pulse: 6789, Gap:    1, Period: 6790\n");
}

TEST(PulseDataDeathTest, WriteErrorsEndTheRun)
{
    // One pair is enough, but there must be one: the VCD writer prints nothing for an empty
    // package and so would never hit the write error.
    auto data = make_package(250000, {{1, 2}});
    const std::pair<const char *, std::function<void(FILE *)>> writers[] = {
            {"vcd header", [](FILE *f) { pulse_data_print_vcd_header(f, 250000); }},
            {"vcd", [&](FILE *f) { pulse_data_print_vcd(f, data.get(), '\''); }},
            {"pulse header", [](FILE *f) { pulse_data_print_pulse_header(f); }},
            {"dump", [&](FILE *f) { pulse_data_dump(f, data.get()); }},
    };
    for (const auto &[name, writer] : writers) {
        SCOPED_TRACE(name);
        // The statement runs in a child process, so the exit does not end the test program. Writes
        // to /dev/full fail with a no-space error, and buffering is switched off so that they fail
        // inside the writer and not at a later flush.
        EXPECT_EXIT(
                {
                    FILE *full = fopen("/dev/full", "w");
                    setvbuf(full, nullptr, _IONBF, 0);
                    writer(full);
                },
                testing::ExitedWithCode(1), "^File output error: No space left on device\n$");
    }
}

} // namespace
