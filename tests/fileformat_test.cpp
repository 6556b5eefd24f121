/*
 * Checks how recording names and format overrides turn into a format, a center frequency and a
 * sample rate, and how formats and paths are shown. Each parser test clears a file_info, hands it
 * a spec such as "cs16:x_433.92M_250k.bin" and reads back the fields the call filled in. Words in
 * the spec select the format, and numbers with a unit set frequency and rate. A frequency or rate
 * that the spec leaves out keeps its earlier value, which is why file_info_clear has to come
 * first. The display and basename tests are plain tables of input and expected text.
 */
#include "fileformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// format is the completed value the call settles on, parsed_format just what the spec stated:
// "FM:x.raw" states F_FM and becomes FMT_FM_S16, while "-" states nothing, so 0, and falls back to
// FMT_CU8.
struct name_case {
    const char *spec;
    uint32_t format;
    uint32_t parsed_format;
    uint32_t center_frequency;
    uint32_t sample_rate;
    const char *path; // nullptr: the whole spec
};

TEST(FileFormat, ParseFilename)
{
    // Parentheses make this 64 times 'a', one more than a prefix may have. long_spec must outlive
    // the table, which keeps just its c_str() pointer.
    const std::string long_prefix(64, 'a');
    const std::string long_spec = long_prefix + ":x.cs16";
    const name_case cases[] = {
            {"g001_433.92M_250k.cu8", FMT_CU8, F_CU8, 433920000, 250000, nullptr},
            {"recording_868.3MHz_1Msps.cs16", FMT_CS16, F_CS16, 868300000, 1000000, nullptr},
            {"am:s16:capture.bin", FMT_AM_S16, FMT_AM_S16, 0, 0, "capture.bin"},
            {"capture.am.s16", FMT_AM_S16, FMT_AM_S16, 0, 0, nullptr},
            {"cf32:-", FMT_CF32, F_CF32, 0, 0, "-"},
            {"-", FMT_CU8, 0, 0, 0, nullptr},
            // a drive letter is no override prefix; "data" is a cu8 word
            {"C:\\data\\x_433.92M.cu8", FMT_CU8, F_CU8, 433920000, 0, nullptr},
            // the prefix is scanned last and overrides the path's "data"
            {"cs16:C:\\data\\x.bin", FMT_CS16, F_CS16, 0, 0, "C:\\data\\x.bin"},
            {"nothing_to_see", FMT_CU8, 0, 0, 0, nullptr},
            {"abc250k.cu8", FMT_CU8, F_CU8, 0, 0, nullptr},
            {"x.ook", FMT_OOK, F_OOK, 0, 0, nullptr},
            {"x.vcd", FMT_VCD, F_VCD, 0, 0, nullptr},
            {"x.u8", FMT_LOGIC_U8, F_U8, 0, 0, nullptr},
            {"logic:x", FMT_LOGIC_U8, F_LOGIC, 0, 0, "x"},
            {"x.cs8", FMT_CS8, F_CS8, 0, 0, nullptr},
            {"FM:x.raw", FMT_FM_S16, F_FM, 0, 0, "x.raw"},
            {"i:x", FMT_I_F32, F_I, 0, 0, "x"},
            {"q:x", FMT_Q_F32, F_Q, 0, 0, "x"},
            {"x.am.f32", FMT_AM_F32, FMT_AM_F32, 0, 0, nullptr},
            {"x.iq.cs16", FMT_CS16, FMT_CS16, 0, 0, nullptr},
            {"x.cfile", FMT_CF32, F_CF32, 0, 0, nullptr},
            {"x.data", FMT_CU8, F_CU8, 0, 0, nullptr},
            {"x.cs32", F_CS32, F_CS32, 0, 0, nullptr},
            // later words of a kind win: cs16 replaces cu8
            {"x.cu8.cs16", FMT_CS16, F_CS16, 0, 0, nullptr},
            {"X_868.3mhz_2.4KSPS.CS16", FMT_CS16, F_CS16, 868300000, 2400, nullptr},
            {"x_100Hz_1000sps", FMT_CU8, 0, 100, 1000, nullptr},
            {"x_1.5GHz_2.5k", FMT_CU8, 0, 1500000000, 2500, nullptr},
            {"x_4294967295Hz", FMT_CU8, 0, 4294967295u, 0, nullptr},
            // "G" alone, "kHzz" and "433." followed by a letter state nothing
            {"x_1G_5kHzz_433.M", FMT_CU8, 0, 0, 0, nullptr},
            {"x_250k2M", FMT_CU8, 0, 2000000, 250000, nullptr},
            {"x_915000kHz", FMT_CU8, 0, 915000000, 0, nullptr},
            {"x_2Msps_2msps", FMT_CU8, 0, 0, 2000000, nullptr},
            // the last ":" separates; a prefix over 63 characters is path
            {"am:x:y.cu8", F_AM | F_CU8, F_AM | F_CU8, 0, 0, "y.cu8"},
            {long_spec.c_str(), FMT_CS16, F_CS16, 0, 0, nullptr},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.spec);
        file_info info;
        file_info_clear(&info);
        EXPECT_EQ(file_info_parse_filename(&info, c.spec), c.format);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.parsed_format, c.parsed_format);
        EXPECT_EQ(info.center_frequency, c.center_frequency);
        EXPECT_EQ(info.sample_rate, c.sample_rate);
        // Compares addresses, not text: the parser keeps the caller's pointer, so a spec has to
        // live as long as the file_info that refers to it.
        EXPECT_EQ(info.spec, c.spec);
        EXPECT_STREQ(info.path, c.path ? c.path : c.spec);
    }
}

TEST(FileFormat, ValuesBeyond32BitsAreIgnoredWithAWarning)
{
    file_info info;
    file_info_clear(&info);
    // Preset so that a rejected 5 GHz is seen to leave it alone. 4294967296 is 2^32, the first
    // value that no longer fits, and 5000000 ksps is 5 * 10^9. The later 250k still counts, so a
    // value out of range does not end the scan.
    info.center_frequency = 433920000;
    ::testing::internal::CaptureStderr();
    file_info_parse_filename(&info, "x_5GHz_4294967296Hz_5000000ksps_250k.cu8");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(info.center_frequency, 433920000u);
    EXPECT_EQ(info.sample_rate, 250000u);
    EXPECT_EQ(err,
            "file_info_parse_filename: Warning: frequency 5GHz beyond 32 bits, ignored\n"
            "file_info_parse_filename: Warning: frequency 4294967296Hz beyond 32 bits, ignored\n"
            "file_info_parse_filename: Warning: sample rate 5000000ksps beyond 32 bits, ignored\n");
}

TEST(FileFormat, UnstatedFieldsKeepTheirValues)
{
    file_info info;
    file_info_clear(&info);
    info.center_frequency = 868000000;
    info.sample_rate = 1024000;
    file_info_parse_filename(&info, "x_250k.cs16");
    EXPECT_EQ(info.center_frequency, 868000000u);
    EXPECT_EQ(info.sample_rate, 250000u);

    // A null spec returns 0 and must not touch the struct. The copy is taken after a real parse,
    // so the fields compared below hold something that could be lost.
    file_info before = info;
    EXPECT_EQ(file_info_parse_filename(&info, nullptr), 0u);
    EXPECT_EQ(info.format, before.format);
    EXPECT_EQ(info.spec, before.spec);
    EXPECT_EQ(info.path, before.path);
}

TEST(FileFormat, DisplayNames)
{
    struct {
        uint32_t format;
        const char *name;
    } const cases[] = {
            {FMT_CU8, "CU8 IQ (2ch uint8)"},
            {FMT_CS8, "Unknown"},
            {FMT_CS16, "CS16 IQ (2ch int16)"},
            {FMT_CF32, "CF32 IQ (2ch float32)"},
            {FMT_AM_S16, "S16 AM (1ch int16)"},
            {FMT_FM_S16, "S16 FM (1ch int16)"},
            {FMT_AM_F32, "F32 AM (1ch float32)"},
            {FMT_FM_F32, "F32 FM (1ch float32)"},
            {FMT_I_F32, "F32 I (1ch float32)"},
            {FMT_Q_F32, "F32 Q (1ch float32)"},
            {FMT_LOGIC_U8, "U8 logic (1ch uint8)"},
            {FMT_VCD, "VCD logic (text)"},
            {FMT_OOK, "OOK pulse data (text)"},
            {F_CS32, "Unknown"},
            {0, "Unknown"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        file_info info;
        file_info_clear(&info);
        // Set by hand on a cleared struct. FMT_CS8 and F_CS32 can come out of the parser but have
        // no display name.
        info.format = c.format;
        EXPECT_STREQ(file_info_string(&info), c.name);
    }
}

// The last separator of either kind counts, so the mixed path "rec/win\name.cu8" is cut at the
// backslash. A path ending in a separator gives an empty string, not null.
TEST(FileFormat, Basename)
{
    EXPECT_STREQ(file_basename("C:\\data\\g001_433.92M_250k.cu8"), "g001_433.92M_250k.cu8");
    EXPECT_STREQ(file_basename("plain.cu8"), "plain.cu8");
    EXPECT_STREQ(file_basename("/var/lib/ismwave/g002_868.3M_1000k.cs16"), "g002_868.3M_1000k.cs16");
    EXPECT_STREQ(file_basename("rec/win\\name.cu8"), "name.cu8");
    EXPECT_STREQ(file_basename("C:\\dir/sub\\x.cu8"), "x.cu8");
    EXPECT_STREQ(file_basename("trailing\\"), "");
    EXPECT_STREQ(file_basename("dir/"), "");
}

} // namespace
