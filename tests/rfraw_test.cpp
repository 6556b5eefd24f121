/*
 * Checks a parser that turns hex text into pulse and gap pairs, from its smallest step upwards:
 * reading one byte, recognising a frame start, then parsing whole frames into a pulse_data. The
 * parse tests start from fresh_package, run rfraw_parse, and compare the pairs it counted and the
 * sample rate it set. The last tests cover a package that already holds pairs and one that runs
 * full.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rfraw.h"

namespace {

using pairs = std::vector<std::pair<int, int>>;

// Reads the first pulse_count entries, so a pulse written without being counted as a pair does not
// show up.
pairs package_pairs(const pulse_data &data)
{
    pairs out;
    for (unsigned i = 0; i < data.pulse_count; ++i) {
        out.emplace_back(data.pulse[i], data.gap[i]);
    }
    return out;
}

// The zeroed start matters: a sample_rate still at 0 is how the frame tests recognise that no
// frame was completed.
std::unique_ptr<pulse_data> fresh_package()
{
    auto data = std::make_unique<pulse_data>();
    pulse_data_clear(data.get());
    return data;
}

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(HexstrGetByte, ReadsDigitsAcrossSeparators)
{
    struct row {
        const char *text;
        int byte;
        int consumed;
    };
    // A zero byte is a valid result, so failure is -1. The cursor stops right after the second
    // digit, leaving a trailing space unread, or on the character that could not be used: "1G"
    // consumes 1.
    const row rows[] = {
            {"a5", 0xA5, 2},
            {"5Aff", 0x5A, 2},
            {" -:A\t5", 0xA5, 6},
            {"0 0 ", 0x00, 3},
            {"", -1, 0},
            {"A", -1, 1},
            {"G1", -1, 0},
            {"1G", -1, 1},
            {"+A5", -1, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        const char *cursor = r.text;
        EXPECT_EQ(hexstr_get_byte(&cursor), r.byte);
        EXPECT_EQ(cursor - r.text, r.consumed);
    }
}

TEST(RfrawCheck, AcceptsOnlyTheTwoFrameKinds)
{
    struct row {
        const char *text;
        bool accepted;
    };
    // Spaces, tabs, dashes and colons may separate digits, but a plus sign or newline may not
    // lead. Text after the fourth digit is not looked at, as "AAB0xyz" shows.
    const row rows[] = {
            {"AAB0", true},
            {"aab1", true},
            {"AA B1 02 0100", true},
            {"  A-A:B\t0", true},
            {"AAB0xyz", true},
            {"AAB2", false},
            {"AAB", false},
            {"AB0", false},
            {"AAC0", false},
            {"+AAB0", false},
            {"\nAAB0", false},
            {"", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(rfraw_check(r.text), r.accepted);
    }
    EXPECT_FALSE(rfraw_check(nullptr));
}

TEST(RfrawParse, Frames)
{
    struct row {
        const char *name;
        const char *text;
        pairs expected;
        uint32_t sample_rate;
    };
    // In "02 0100 0200 01 55" two buckets of 256 and 512 are followed by data: digit 0 picks the
    // pulse from bucket 0, digit 1 the gap from bucket 1, and 55 ends the frame. In marked data a
    // pulse digit has 8 added, so 81 means the same pair. The digits decide this, not the frame
    // kind, since B1 frames appear with both. In a B0 frame, "02 03" stands for two buckets and
    // three repeats.
    const row rows[] = {
            {"alternating, one pair", "AA B1 02 0100 0200 01 55", {{256, 512}}, 1000000},
            {"alternating, two pairs", "AA B1 02 0100 0200 01 01 55", {{256, 512}, {256, 512}}, 1000000},
            {"marked, three repeats", "AAB0 09 02 03 0100 0200 81 55", {{256, 512}, {256, 512}, {256, 512}}, 1000000},
            // two pulses in a row get a zero gap between them, two gaps in a
            // row a zero pulse
            {"marked, doubled elements", "AAB1 02 0100 0200 88 01 55", {{256, 0}, {256, 256}, {0, 512}}, 1000000},
            {"two frames", "AAB1 02 0064 00C8 01 55 + AAB0 0A 02 02 0010 0020 81 55\r\n",
                    {{100, 200}, {16, 32}, {16, 32}}, 1000000},
            {"unused buckets are zero", "AAB1 01 0100 01 55", {{256, 0}}, 1000000},
            // a dangling pulse at the frame end is no pair
            {"dangling pulse", "AAB1 02 0100 0200 8118 55", {{256, 512}, {0, 512}}, 1000000},
            // a frame cut inside its data keeps its pairs but never completes
            {"cut inside the data", "AAB1 02 0100 0200 01", {{256, 512}}, 0},
            {"invalid digit in the data", "AAB1 02 0100 0200 01 0X 55", {{256, 512}}, 0},
            {"bad kind", "AAB2 02 0100 0200 01 55", {}, 0},
            {"too many buckets", "AAB1 09 0100 0200 01 55", {}, 0},
            {"no frame start", "AB B1 02 0100 0200 01 55", {}, 0},
            {"junk after a frame", "AAB1 02 0100 0200 01 55 zz", {{256, 512}}, 1000000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto data = fresh_package();
        // True is expected even for rows with a malformed frame, so the result does not tell
        // whether anything was decoded; the pairs and sample rate do.
        EXPECT_TRUE(rfraw_parse(data.get(), r.text));
        EXPECT_EQ(package_pairs(*data), r.expected);
        // Set when a frame is completed. At 1 MHz one sample is 1 us.
        EXPECT_EQ(data->sample_rate, r.sample_rate);
    }
}

TEST(RfrawParse, MissingOrEmptyTextFails)
{
    auto data = fresh_package();
    EXPECT_FALSE(rfraw_parse(data.get(), nullptr));
    EXPECT_FALSE(rfraw_parse(data.get(), ""));
    // A single space counts as text: parsing succeeds but adds no pairs.
    EXPECT_TRUE(rfraw_parse(data.get(), " "));
    EXPECT_EQ(data->pulse_count, 0u);
}

// Parsing does not clear the package, so a caller wanting just the new frame must clear it first.
TEST(RfrawParse, AppendsToWhatThePackageHolds)
{
    auto data = fresh_package();
    data->pulse[0] = 7;
    data->gap[0] = 9;
    data->pulse_count = 1;
    EXPECT_TRUE(rfraw_parse(data.get(), "AAB0 0A 02 02 0100 0200 81 55"));
    EXPECT_EQ(package_pairs(*data), (pairs{{7, 9}, {256, 512}, {256, 512}}));
}

TEST(RfrawParse, StopsAtTheLastPair)
{
    struct row {
        const char *name;
        std::string text;
        unsigned count;
    };
    // The repeats row asks for 255 rounds of 7 pairs. After 171 rounds there are 1197, and another
    // would make 1204, over the limit of 1200.
    const row rows[] = {
            {"long frame", "AAB1 02 0100 0200" + repeat("01", 1300) + "55", MAX_PULSES},
            // 7 pairs fit 171 times; a partial repeat is not added
            {"repeats", "AAB0 14 02 FF 0100 0200" + repeat("81", 7) + "55", 1197},
            {"second frame when full", "AAB1 02 0100 0200" + repeat("01", 1200) + "55+AAB1 02 0100 0200 01 55",
                    MAX_PULSES},
            // the pulse that opens pair 1201 has no room
            {"marked pulse pair at the cap", "AAB1 02 0100 0200" + repeat("81", 1199) + "8855", MAX_PULSES},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        auto data = fresh_package();
        EXPECT_TRUE(rfraw_parse(data.get(), r.text.c_str()));
        // Reaching the limit must not abort the frame: the surplus is dropped and the sample rate
        // is still set.
        EXPECT_EQ(data->pulse_count, r.count);
        EXPECT_EQ(data->sample_rate, 1000000u);
        // a write past either array would land in the next field
        EXPECT_EQ(data->gap[0], 512);
        EXPECT_EQ(data->low_level, 0);
        bool all_pairs_intact = true;
        // Leaves out the last pair, because in the marked row a second pulse closes it with a zero
        // gap. One flag for the whole loop reports damage once instead of for every pair.
        for (unsigned i = 0; i + 1 < data->pulse_count; ++i) {
            all_pairs_intact = all_pairs_intact && data->pulse[i] == 256 && data->gap[i] == 512;
        }
        EXPECT_TRUE(all_pairs_intact);
    }
}

} // namespace
