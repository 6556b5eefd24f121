/*
 * Runs pulse_analyzer on packages built from pulse and gap widths in samples, and checks the
 * report it prints to standard error. A package goes from a list of pairs through make_package to
 * analyze, which captures the report; line_starting and viewer_hex then pick out one line or the
 * link's hex text. The round-trip tests hand that text to rfraw_parse and compare the pulses with
 * those the package had at first. The histogram functions are also called directly with small sets
 * of values. The analysis can change the last gap of a package, so the pairs are copied beforehand
 * where they are needed later, and repeated runs build a new package.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pulse_analyzer.h"
#include "rfraw.h"

#include "pulse_package.h"

namespace {

// The tail may itself be a call of repeated, so a nested call lists a signal from left to right. A
// group of two pulses taken 10 times with a tail of one gives 21 pulses.
pairs repeated(const pairs &group, int times, const pairs &tail = {})
{
    pairs out;
    for (int k = 0; k < times; ++k) {
        out.insert(out.end(), group.begin(), group.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::string analyze(pulse_data *data, int package_type)
{
    // The capture has to start before the call and be fetched after it, as the analyzer writes
    // straight to the error stream. The package is passed on as it is, so changes made by the
    // analyzer are visible to the test.
    testing::internal::CaptureStderr();
    pulse_analyzer(data, package_type);
    return testing::internal::GetCapturedStderr();
}

// The whole line that starts with `prefix`, without its line end, or "".
std::string line_starting(const std::string &text, const std::string &prefix)
{
    // Looking for a line break plus the prefix limits matches to line starts. The very first line
    // has no break before it and is tested separately; it wins over later matches, of which the
    // last one counts.
    size_t pos = text.rfind("\n" + prefix);
    size_t start = text.compare(0, prefix.size(), prefix) == 0 ? 0 : pos == std::string::npos ? pos : pos + 1;
    if (start == std::string::npos) {
        return "";
    }
    // If the last line has no line end, find returns npos and the huge length is cut down to what
    // is left of the text.
    return text.substr(start, text.find('\n', start) - start);
}

const std::string LINK_PREFIX = std::string("view at ") + PULSE_VIEWER_URL + "/pdv/#";

std::string viewer_hex(const std::string &output)
{
    // What follows the prefix is the hex text alone, with a plus sign between frames. A report
    // without a link gives an empty string.
    std::string line = line_starting(output, LINK_PREFIX);
    return line.empty() ? "" : line.substr(LINK_PREFIX.size());
}

TEST(PulseAnalyzer, EmptyPackagePrintsOnlyTheNotice)
{
    auto data = make_package(250000, {});
    EXPECT_EQ(analyze(data.get(), PULSE_DATA_OOK), "No pulses detected.\n");
}

TEST(PulseAnalyzer, SinglePulseReport)
{
    // At 250 kHz a sample lasts 4 us, so 100 samples are 400 us and 1000 are 4000 us. The last gap
    // appears only in the timing distribution, which leaves the gap and period lists empty and the
    // total at 0.40 ms.
    auto data = make_package(250000, {{100, 1000}});
    EXPECT_EQ(analyze(data.get(), PULSE_DATA_OOK),
            "Analyzing pulses...\n"
            "Total count:    1,  width: 0.40 ms\t\t(  100 S)\n"
            "Pulse width distribution:\n"
            " [ 0] count:    1,  width:  400 us [400;400]\t( 100 S)\n"
            "Gap width distribution:\n"
            "Pulse period distribution:\n"
            "Pulse timing distribution:\n"
            " [ 0] count:    1,  width:  400 us [400;400]\t( 100 S)\n"
            " [ 1] count:    1,  width: 4000 us [4000;4000]\t(1000 S)\n"
            "Level estimates [high, low]:      0,      0\n"
            "RSSI: 0.0 dB SNR: 0.0 dB Noise: 0.0 dB\n"
            "Frequency offsets [F1, F2]:       0,      0\t(+0.0 kHz, +0.0 kHz)\n"
            "Guessing modulation: Single pulse detected. Probably Frequency Shift Keying or just noise...\n"
            "view at https://ismwave.net/pdv/#AAB10201900FA08155\n"
            "\n");
}

TEST(PulseAnalyzer, TwoPulseReportWithMeasurements)
{
    // The total of 450 samples is 100 + 200 + 150, without the last gap of 3000. The only period
    // is the first pulse with its gap, 300 samples or 1200 us. The reset limit is one sample above
    // the longest gap before the last: 201 samples of 4 us are 804 us.
    auto data = make_package(250000, {{100, 200}, {150, 3000}});
    data->high_level = 1234;
    data->low_level = 56;
    data->rssi_db = -12.34f;
    data->snr_db = 15.67f;
    data->noise_db = -28.01f;
    // The report scales the estimates by the sample rate: 3277 / 65536 of 250 kHz is about 12.5
    // kHz.
    data->f1_estimate = 3277;
    data->f2_estimate = -3277;
    EXPECT_EQ(analyze(data.get(), PULSE_DATA_OOK),
            "Analyzing pulses...\n"
            "Total count:    2,  width: 1.80 ms\t\t(  450 S)\n"
            "Pulse width distribution:\n"
            " [ 0] count:    1,  width:  400 us [400;400]\t( 100 S)\n"
            " [ 1] count:    1,  width:  600 us [600;600]\t( 150 S)\n"
            "Gap width distribution:\n"
            " [ 0] count:    1,  width:  800 us [800;800]\t( 200 S)\n"
            "Pulse period distribution:\n"
            " [ 0] count:    1,  width: 1200 us [1200;1200]\t( 300 S)\n"
            "Pulse timing distribution:\n"
            " [ 0] count:    1,  width:  400 us [400;400]\t( 100 S)\n"
            " [ 1] count:    1,  width:  600 us [600;600]\t( 150 S)\n"
            " [ 2] count:    1,  width:  800 us [800;800]\t( 200 S)\n"
            " [ 3] count:    1,  width: 12000 us [12000;12000]\t(3000 S)\n"
            "Level estimates [high, low]:   1234,     56\n"
            "RSSI: -12.3 dB SNR: 15.7 dB Noise: -28.0 dB\n"
            "Frequency offsets [F1, F2]:    3277,  -3277\t(+12.5 kHz, -12.5 kHz)\n"
            "Guessing modulation: Pulse Width Modulation with fixed gap\n"
            "view at https://ismwave.net/pdv/#AAB1040190025803202EE0829355\n"
            "Attempting demodulation... short_width: 400, long_width: 600, reset_limit: 804, sync_width: 0\n"
            "Use a flex decoder with -X 'n=name,m=OOK_PWM,s=400,l=600,r=804,g=0,t=80,y=0'\n"
            "\n");
}

// Line code guesses at 250 kHz (4 us per sample): the verdict, the timings
// and the suggested specification, for the OOK and the FSK reading.
TEST(PulseAnalyzer, GuessesLineCodes)
{
    // Widths are in samples, the expected timings in microseconds. For "fixed gap" the pulses of
    // 100 and 200 samples give 400 and 800, and the longest gap before the last, 150 samples, plus
    // one gives a reset limit of 604. In "ppm" the long gap of 1500 inside the signal gives 6004
    // in the same way, while the ordinary gap of 500 plus one gives g=2004.
    struct row {
        const char *name;
        pairs widths;
        const char *guess;
        const char *attempt; // "" when nothing was recognised
        // Some guesses have a suggestion for one reading only. Manchester coding is "Unsupported"
        // as FSK and the pulse code as OOK, whereas the pulse position rows expect the same OOK
        // specification for both.
        const char *ook_use;
        const char *fsk_use;
    } const rows[] = {
            {"fixed gap", repeated({{100, 150}, {200, 150}}, 10, {{100, 2500}}), "Pulse Width Modulation with fixed gap",
                    "short_width: 400, long_width: 800, reset_limit: 604, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_PWM,s=400,l=800,r=604,g=0,t=160,y=0'",
                    "Use a flex decoder with -X 'n=name,m=FSK_PWM,s=400,l=800,r=604,g=0,t=160,y=0'"},
            {"fixed period", repeated({{100, 200}, {200, 100}}, 10, {{100, 2500}}), "Pulse Width Modulation with fixed period",
                    "short_width: 400, long_width: 800, reset_limit: 804, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_PWM,s=400,l=800,r=804,g=0,t=160,y=0'",
                    "Use a flex decoder with -X 'n=name,m=FSK_PWM,s=400,l=800,r=804,g=0,t=160,y=0'"},
            {"manchester", repeated({{100, 100}, {100, 200}, {200, 100}, {200, 200}}, 5, {{100, 2500}}), "Manchester coding",
                    "short_width: 400, long_width: 0, reset_limit: 804, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_MC_ZEROBIT,s=400,l=0,r=804'", "Unsupported"},
            {"ppm", repeated({{100, 250}, {100, 500}}, 8, repeated({{100, 1500}}, 1, repeated({{100, 250}, {100, 500}}, 8, {{100, 5000}}))),
                    "Pulse Position Modulation with fixed pulse width",
                    "short_width: 1000, long_width: 2000, reset_limit: 6004, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_PPM,s=1000,l=2000,g=2004,r=6004'",
                    "Use a flex decoder with -X 'n=name,m=OOK_PPM,s=1000,l=2000,g=2004,r=6004'"},
            {"pwm packets", repeated({{100, 200}, {200, 100}}, 5, repeated({{100, 1500}}, 1, repeated({{100, 200}, {200, 100}}, 5, {{100, 5000}}))),
                    "Pulse Width Modulation with multiple packets",
                    "short_width: 400, long_width: 800, reset_limit: 6004, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_PWM,s=400,l=800,r=6004,g=804,t=160,y=0'",
                    "Use a flex decoder with -X 'n=name,m=FSK_PWM,s=400,l=800,r=6004,g=804,t=160,y=0'"},
            {"nrz", {{100, 100}, {200, 200}, {300, 300}, {100, 200}, {200, 300}, {300, 5000}},
                    "Non Return to Zero coding (Pulse Code)",
                    "short_width: 400, long_width: 400, reset_limit: 409600, sync_width: 0", "Unsupported",
                    "Use a flex decoder with -X 'n=name,m=FSK_PCM,s=400,l=400,r=409600'"},
            {"sync", repeated({{500, 150}}, 1, repeated({{100, 150}, {200, 150}}, 5, {{100, 3000}})),
                    "Pulse Width Modulation with sync/delimiter",
                    "short_width: 400, long_width: 800, reset_limit: 604, sync_width: 2000",
                    "Use a flex decoder with -X 'n=name,m=OOK_PWM,s=400,l=800,r=604,g=0,t=0,y=2000'",
                    "Use a flex decoder with -X 'n=name,m=FSK_PWM,s=400,l=800,r=604,g=0,t=0,y=2000'"},
            // a package that begins with a gap has a zero-width pulse, which is no pulse width at all
            {"leading gap", repeated({{0, 300}}, 1, repeated({{100, 150}}, 8, {{100, 2000}})),
                    "Pulse Position Modulation with fixed pulse width",
                    "short_width: 600, long_width: 1200, reset_limit: 1204, sync_width: 0",
                    "Use a flex decoder with -X 'n=name,m=OOK_PPM,s=600,l=1200,g=1204,r=1204'",
                    "Use a flex decoder with -X 'n=name,m=OOK_PPM,s=600,l=1200,g=1204,r=1204'"},
            {"unmodulated", repeated({{100, 100}}, 10, {{100, 2000}}), "Un-modulated signal. Maybe a preamble...", "", "", ""},
            {"four pulse widths", {{100, 150}, {200, 150}, {400, 150}, {800, 150}, {100, 2000}}, "No clue...", "", "", ""},
            {"two widths, two gaps, two periods", {{100, 100}, {200, 200}, {100, 100}, {200, 2000}}, "No clue...", "", "", ""},
    };
    for (row const &r : rows) {
        for (int type : {PULSE_DATA_OOK, PULSE_DATA_FSK}) {
            SCOPED_TRACE(std::string(r.name) + (type == PULSE_DATA_FSK ? " (FSK)" : " (OOK)"));
            // A new package for each reading, because the run before may have changed the last
            // gap.
            auto data = make_package(250000, r.widths);
            std::string out = analyze(data.get(), type);
            EXPECT_EQ(line_starting(out, "Guessing modulation: "), std::string("Guessing modulation: ") + r.guess);
            std::string attempt = line_starting(out, "Attempting demodulation... ");
            if (*r.attempt) {
                EXPECT_EQ(attempt, std::string("Attempting demodulation... ") + r.attempt);
                // the suggestion follows the attempt line
                size_t next = out.find('\n', out.find("Attempting demodulation... ")) + 1;
                // Compares everything up to the end of the report, so nothing but the suggestion
                // and one empty line may follow the attempt.
                EXPECT_EQ(out.substr(next), std::string(type == PULSE_DATA_FSK ? r.fsk_use : r.ook_use) + "\n\n");
            }
            else {
                EXPECT_EQ(attempt, "");
                // Without an attempt the report still closes with an empty line.
                EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
            }
        }
    }
}

// The slicer run ends its last row at the reset limit: the last gap is set
// to just above it, except for the PCM slicer, which leaves the package be.
TEST(PulseAnalyzer, LastGapSetForTheSlicerRun)
{
    auto pwm = make_package(250000, repeated({{100, 150}, {200, 150}}, 10, {{100, 2500}}));
    // The report is of no interest here; the call is made for what it does to the package.
    analyze(pwm.get(), PULSE_DATA_OOK);
    EXPECT_EQ(pwm->gap[pwm->pulse_count - 1], 152); // 604 us / 4 + 1
    // Only the last gap is replaced; the first one keeps its width.
    EXPECT_EQ(pwm->gap[0], 150);

    auto nrz = make_package(250000, {{100, 100}, {200, 200}, {300, 300}, {100, 200}, {200, 300}, {300, 5000}});
    analyze(nrz.get(), PULSE_DATA_FSK);
    EXPECT_EQ(nrz->gap[nrz->pulse_count - 1], 5000);
}

TEST(Histogram, SumJoinsWidthsWithinAFifth)
{
    struct row {
        // Two values join if they differ by at most a fifth of the larger one. For 100 and 125 the
        // limit is exactly 25, so they join, while 4 and 6 differ by 2 with a limit of 1.2. In the
        // last row 119 is nearer to 130 but joins the bin of 100, which comes first.
        std::vector<int32_t> values;
        // The numbers are count, sum, mean, min and max. The mean is an integer division that
        // drops the remainder: 225 / 2 gives 112.
        std::vector<histogram_bin> bins;
    } const rows[] = {
            {{4, 5}, {{2, 9, 4, 4, 5}}},
            {{5, 4}, {{2, 9, 4, 4, 5}}},
            {{4, 6}, {{1, 4, 4, 4, 4}, {1, 6, 6, 6, 6}}},
            {{100, 125}, {{2, 225, 112, 100, 125}}},
            // the first close bin takes the width, even if a later one is closer
            {{100, 130, 119}, {{2, 219, 109, 100, 119}, {1, 130, 130, 130, 130}}},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.values));
        // Starts zeroed, with no bins in use, so that each row is summed on its own.
        histogram hist{};
        histogram_sum(&hist, r.values.data(), static_cast<unsigned>(r.values.size()));
        // Stops here on a different number of bins, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(hist.used_bins, r.bins.size());
        for (size_t b = 0; b < r.bins.size(); ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(hist.bins[b].count, r.bins[b].count);
            EXPECT_EQ(hist.bins[b].sum, r.bins[b].sum);
            EXPECT_EQ(hist.bins[b].mean, r.bins[b].mean);
            EXPECT_EQ(hist.bins[b].min, r.bins[b].min);
            EXPECT_EQ(hist.bins[b].max, r.bins[b].max);
        }
    }
}

TEST(Histogram, FullHistogramDropsNewWidths)
{
    std::vector<int32_t> values;
    // Each width is twice the one before, too far apart to share a bin, so 17 of them ask for one
    // bin more than there are.
    for (int k = 0; k < 17; ++k) {
        values.push_back(10 << k);
    }
    values.push_back(10 << 3); // still finds its bin
    histogram hist{};
    histogram_sum(&hist, values.data(), static_cast<unsigned>(values.size()));
    ASSERT_EQ(hist.used_bins, 16u);
    // The last bin holds the sixteenth width. The seventeenth, 10 << 16, has neither replaced it
    // nor been added to it.
    EXPECT_EQ(hist.bins[15].mean, 10 << 15);
    EXPECT_EQ(hist.bins[3].count, 2u);
}

TEST(Histogram, FuseMergesBinsThatDriftedTogether)
{
    // 100 and 130 start apart; 120 joins the first bin, whose mean of 110 is
    // then close to 130
    std::vector<int32_t> values = {100, 130, 400, 120};
    histogram hist{};
    histogram_sum(&hist, values.data(), 4);
    ASSERT_EQ(hist.used_bins, 3u);
    // The means are 110 and 130, and their distance of 20 is within a fifth of 130, which is 26.
    // The merged bin has a sum of 350 over 3 values, so its mean is 116, and the bin of 400 moves
    // down from index 2 to 1.
    histogram_fuse_bins(&hist);
    ASSERT_EQ(hist.used_bins, 2u);
    EXPECT_EQ(hist.bins[0].count, 3u);
    EXPECT_EQ(hist.bins[0].mean, 116);
    EXPECT_EQ(hist.bins[0].min, 100);
    EXPECT_EQ(hist.bins[0].max, 130);
    EXPECT_EQ(hist.bins[1].mean, 400);
    EXPECT_EQ(hist.bins[2].count, 0u); // the vacated bin is cleared

    histogram_sort_mean(&hist);
    EXPECT_EQ(hist.bins[0].mean, 116);
    // Both sorts are ascending: the single 400 now comes before the bin with three values,
    // although its mean is larger.
    histogram_sort_count(&hist);
    EXPECT_EQ(hist.bins[0].mean, 400);
}

TEST(PulseAnalyzerLink, LongBucketIsWrittenAsFFFF)
{
    // 17500 samples at 250 kHz are 70000 us
    auto data = make_package(250000, {{17500, 100}, {100, 5000}});
    // A bucket is written as four hex digits, which hold at most 65535, so 70000 is replaced by
    // that largest value.
    EXPECT_EQ(viewer_hex(analyze(data.get(), PULSE_DATA_OOK)), "AAB103FFFF01904E20819255");
}

TEST(PulseAnalyzerLink, RepeatedGroupsShareOneFrame)
{
    // The gap of 3000 ends each group of three pulses. The three groups are equal, so the link
    // needs one frame and no plus sign.
    auto data = make_package(1000000, repeated({{100, 200}, {200, 100}, {100, 3000}}, 3));
    EXPECT_EQ(viewer_hex(analyze(data.get(), PULSE_DATA_OOK)), "AAB00B0303006400C80BB881908255");
}

TEST(PulseAnalyzerLink, LongFrameHasLengthZero)
{
    // The first group has 150 * 2 + 1 = 301 pulses, up to and including the first long gap. The
    // last pulse with its own long gap is a second group and gets the short frame after the plus
    // sign.
    auto data = make_package(1000000, repeated({{100, 200}, {200, 100}}, 150, {{100, 3000}, {100, 3000}}));
    std::string hex = viewer_hex(analyze(data.get(), PULSE_DATA_OOK));
    EXPECT_EQ(hex.substr(0, 10), "AAB0000301");
    // The position is counted in characters, two for each byte: 313 bytes put the plus sign at
    // index 626.
    EXPECT_EQ(hex.find('+'), 2u * (11 + 301 + 1)); // header, data bytes, end mark
    EXPECT_EQ(hex.substr(hex.find('+') + 1), "AAB0090301006400C80BB88255");
}

TEST(PulseAnalyzerLink, TooManyGroups)
{
    // alternating groups never repeat, so every group needs its own frame
    auto data = make_package(1000000, repeated({{100, 200}, {100, 3000}, {100, 400}, {100, 3000}}, 20));
    std::string out = analyze(data.get(), PULSE_DATA_OOK);
    std::string hex = viewer_hex(out);
    // 31 plus signs mean 32 frames. The package has 80 pulses in 40 groups of two; 32 groups carry
    // 64 of them, which leaves the 16 pulses reported as missed.
    EXPECT_EQ(std::count(hex.begin(), hex.end(), '+'), 31);
    EXPECT_EQ(line_starting(out, "Too many pulse groups"), "Too many pulse groups (16 pulses missed in rfraw)");
}

// The link's frames read back with the RfRaw parser give the package again
// (at 1 MHz the bucket widths are the widths themselves).
TEST(PulseAnalyzerLink, FramesParseBackIntoThePackage)
{
    struct row {
        const char *name;
        // The two "maximum" rows both come to 1200 pulses: (39 + 1 + 39 + 1) * 15 in the first and
        // 599 * 2 + 2 in the second. A row has to stay within MAX_PULSES, which is checked before
        // the analysis.
        pairs widths;
    } const rows[] = {
            {"one pulse", {{100, 5000}}},
            {"two pulses", {{100, 200}, {300, 5000}}},
            {"split groups", repeated({{100, 200}, {200, 100}, {100, 3000}}, 3, {{200, 400}, {100, 3000}})},
            {"maximum, distinct groups", repeated(repeated({{100, 200}}, 39, repeated({{100, 3000}}, 1, repeated({{200, 400}}, 39, {{100, 3000}}))), 15)},
            // 599 equal groups: more repeats than the count byte holds
            {"maximum, equal groups", repeated({{100, 200}, {100, 3000}}, 599, {{100, 400}, {100, 3000}})},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.name);
        auto data = make_package(1000000, r.widths);
        ASSERT_LE(data->pulse_count, MAX_PULSES);
        // Copied before the analysis, which can overwrite the last gap; compared with the package
        // afterwards, the result could differ in that gap.
        pairs original = package_pairs(*data);
        std::string hex = viewer_hex(analyze(data.get(), PULSE_DATA_OOK));
        ASSERT_FALSE(hex.empty());
        // The target starts empty and with a sample rate of 0, so the rate of 1000000 checked
        // below must come from the parser.
        auto parsed = make_package(0, {});
        EXPECT_TRUE(rfraw_parse(parsed.get(), hex.c_str()));
        EXPECT_EQ(parsed->sample_rate, 1000000u);
        EXPECT_EQ(package_pairs(*parsed), original);
    }
}

TEST(PulseAnalyzerLink, SingleFrameKeepsItsFirst1024Bytes)
{
    // The two widths, 100 and 200, contain no long gap that could split the 1200 pulses into
    // groups, so all of them go into one frame.
    auto data = make_package(1000000, repeated({{100, 200}, {200, 200}}, 600));
    pairs original = package_pairs(*data);
    std::string hex = viewer_hex(analyze(data.get(), PULSE_DATA_OOK));
    // Two hex characters for each of the 1024 bytes.
    EXPECT_EQ(hex.size(), 2048u);
    auto parsed = make_package(0, {});
    // The return value is left unchecked here, as the frame lacks its end mark; only the pulses
    // read from it matter.
    rfraw_parse(parsed.get(), hex.c_str());
    // 3 header bytes and two buckets leave 1017 data bytes; no end mark
    original.resize(1017);
    // One data byte describes one pulse with its gap, so 1017 bytes bring back the first 1017
    // pairs.
    EXPECT_EQ(package_pairs(*parsed), original);
}

// Widths dropped at the 16-bin limit lie in no bucket once fusing has made
// room for a link; such a package goes without the link.
TEST(PulseAnalyzerLink, WidthOutsideEveryBucketLeavesTheLinkOut)
{
    pairs widths;
    // The gap of 40 is far from the other widths. Together with the sixteen pulse widths added
    // below, it asks for a seventeenth bin.
    std::vector<int> gaps = {40};
    for (int w = 100; w <= 12800; w *= 2) {
        widths.emplace_back(w, 0);
        // With w = 100 this gives 130, which is 30 away and above the limit of 26, so the two
        // start separate bins. The gap of 120 joins the bin of 100 and pulls its mean up until
        // fusing merges the pair, which turns sixteen bins into eight.
        widths.emplace_back(w * 13 / 10, 0);
        gaps.push_back(w * 12 / 10);
    }
    // Fills up the list to one gap for each pulse with values that already have a bin close by.
    for (int w = 100; gaps.size() < widths.size(); w *= 2) {
        gaps.push_back(w);
    }
    for (size_t i = 0; i < widths.size(); ++i) {
        widths[i].second = gaps[i];
    }
    auto data = make_package(250000, widths);
    std::string out = analyze(data.get(), PULSE_DATA_OOK);
    EXPECT_EQ(line_starting(out, "view at"), "");
    // The report goes from the guess straight to its closing empty line, with no link between
    // them.
    EXPECT_EQ(out.substr(out.find("Guessing modulation: ")), "Guessing modulation: No clue...\n\n");
    // the timing histogram fused to eight bins, so a link would have been due
    size_t timings = out.find("Pulse timing distribution:\n");
    // The search starts at the timing heading, because the distributions printed above it number
    // their bins in the same way.
    EXPECT_NE(out.find(" [ 7]", timings), std::string::npos);
    EXPECT_EQ(out.find(" [ 8]", timings), std::string::npos);
}

TEST(PulseAnalyzer, NoiseDoesNotUpsetIt)
{
    // A fixed seed makes the rounds repeatable, so a failing round number can be run again.
    std::mt19937 rng(42);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // At least one pulse, because an empty package would print only its notice and fail the
        // checks below.
        std::uniform_int_distribution<int> count(1, MAX_PULSES);
        // Odd rounds allow widths of zero, and every third round keeps widths to 30 samples at
        // most, so that many of them fall close together.
        std::uniform_int_distribution<int> width(round % 2 ? 0 : 1, round % 3 ? 5000 : 30);
        pairs widths(static_cast<size_t>(count(rng)));
        for (auto &[pulse, gap] : widths) {
            pulse = width(rng);
            gap = width(rng);
        }
        auto data = make_package(round % 5 ? 250000 : 1000000, widths);
        // The divisors of the round number mix the settings: round 0 has short widths at 1 MHz
        // read as FSK, round 1 long ones at 250 kHz read as OOK. FSK falls on even rounds only, so
        // it is not tried with zero widths.
        std::string out = analyze(data.get(), round % 4 ? PULSE_DATA_OOK : PULSE_DATA_FSK);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the first line.
        EXPECT_EQ(out.rfind("Analyzing pulses...\n", 0), 0u);
        EXPECT_NE(line_starting(out, "Guessing modulation: "), "");
        EXPECT_EQ(out.back(), '\n');
    }
}

} // namespace
