// Decoder helpers: row codes and bit strings, record hand-over, and log
// records filtered by the decoder's verbosity, captured as compact JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data.h"
#include "decoder_util.h"

namespace {

TEST(BitrowAsprint, CodesAndBits)
{
    // The code is the bit count in braces, then one hex digit for each started group of four bits.
    // For 25 bits that makes seven digits, the last being 8 because only its top bit belongs to
    // the row. The bit string is not padded, so the same row ends in a lone "1".
    struct {
        std::vector<uint8_t> bytes;
        unsigned bit_len;
        const char *code;
        const char *bits;
    } cases[] = {
            {{0xff}, 0, "{0}", ""},
            {{0xab, 0xc0}, 12, "{12}abc", "1010 1011 1100"},
            {{0xf0}, 4, "{4}f", "1111"},
            {{0x5a}, 8, "{8}5a", "0101 1010"},
            {{0xfb, 0x2d, 0xd5, 0x80}, 25, "{25}fb2dd58", "1111 1011 0010 1101 1101 0101 1"},
            // bits past the row's end are not part of the code
            {{0xff, 0xff}, 13, "{13}fff8", "1111 1111 1111 1"},
            {{0xff}, 3, "{3}e", "111"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Both functions return allocated strings that the caller has to free.
        char *code = bitrow_asprint_code(c.bytes.data(), c.bit_len);
        char *bits = bitrow_asprint_bits(c.bytes.data(), c.bit_len);
        ASSERT_NE(code, nullptr);
        ASSERT_NE(bits, nullptr);
        EXPECT_STREQ(code, c.code);
        EXPECT_STREQ(bits, c.bits);
        free(code);
        free(bits);
    }
}

TEST(BitrowAsprint, LongestRow)
{
    // 51200 bits are 6400 bytes and so 12800 hex digits, the largest text the function has to make
    // room for. The two halves of 0x3c differ, so swapped digits would show.
    std::vector<uint8_t> bytes(BITBUFFER_STORAGE_BYTES, 0x3c);
    std::string expected = "{51200}";
    for (unsigned i = 0; i < BITBUFFER_STORAGE_BYTES; ++i) {
        expected += "3c";
    }
    char *code = bitrow_asprint_code(bytes.data(), BITBUFFER_MAX_BITS);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code, expected);
    free(code);
}

TEST(CreateDevice, CopiesTheTemplate)
{
    static const char *const fields[] = {"model", "id", nullptr};
    r_decoder def = {};
    def.name = "Acme TH";
    def.modulation = OOK_PWM;
    def.short_us = 500;
    def.long_us = 1000;
    def.fields = fields;

    r_decoder *dev = create_device(&def);
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(dev, &def);
    // Comparing the bytes also compares the pointers, so the copy is shallow: name and fields are
    // shared with the template and must outlive the device. Freeing the device therefore releases
    // just the struct.
    EXPECT_EQ(memcmp(dev, &def, sizeof(def)), 0);
    free(dev);

    // Without a template the device starts out blank, with no name and no decode function.
    r_decoder *blank = create_device(nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->name, nullptr);
    EXPECT_EQ(blank->decode_cb, nullptr);
    free(blank);
}

// What a decoder's handlers received. It hangs off instance_ctx, which is
// where a decoder's own state lives anyway.
struct capture {
    // Filled only by the log handler, while records is filled by both handlers. The two can be
    // matched by index only when no data records were captured.
    std::vector<int> levels;
    std::vector<std::string> records;
};

// The cast relies on instance_ctx pointing at a capture, which make_decoder() sets up.
capture &captured(r_decoder *decoder)
{
    return *static_cast<capture *>(decoder->instance_ctx);
}

// Only reads the record; the handler that calls it still has to free it.
std::string as_json(data_record *data)
{
    char buf[2048];
    data_print_jsons(data, buf, sizeof(buf));
    return buf;
}

// Handlers own the record they receive, so it is rendered first and freed afterwards.
void capture_log(r_decoder *decoder, int level, data_record *data)
{
    captured(decoder).levels.push_back(level);
    captured(decoder).records.push_back(as_json(data));
    data_free(data);
}

void capture_data(r_decoder *decoder, data_record *data)
{
    captured(decoder).records.push_back(as_json(data));
    data_free(data);
}

class DecoderLog : public ::testing::Test {
protected:
    // Resets both the decoder and the capture, so a test can call it again and count records from
    // zero. The returned pointer refers to the same member each time, which means a second call
    // also undoes changes such as a handler set to null.
    r_decoder *make_decoder(int verbose, int verbose_bits = 0)
    {
        decoder_ = r_decoder{};
        decoder_.name = "Acme TH";
        decoder_.verbose = verbose;
        decoder_.verbose_bits = verbose_bits;
        decoder_.log_cb = capture_log;
        decoder_.data_cb = capture_data;
        got_ = capture{};
        decoder_.instance_ctx = &got_;
        return &decoder_;
    }
    r_decoder decoder_ = {};
    capture got_;
};

TEST_F(DecoderLog, OutputDataGoesToTheDataHandler)
{
    r_decoder *decoder = make_decoder(0);
    // The new record is passed straight on with no pointer kept, since the handler frees it.
    decoder_output_data(decoder, data_make("model", "", VT_STRING, "Acme", "id", "", VT_INT, 7, nullptr));
    ASSERT_EQ(got_.records.size(), 1u);
    EXPECT_EQ(got_.records[0], R"({"model":"Acme","id":7})");
    EXPECT_TRUE(got_.levels.empty());

    // without a handler the record is still released (checked by the sanitizer run)
    decoder->data_cb = nullptr;
    decoder_output_data(decoder, data_make("model", "", VT_STRING, "Acme", nullptr));
    // The count stays at the one record from before, so nothing reached the old handler.
    EXPECT_EQ(got_.records.size(), 1u);
}

TEST_F(DecoderLog, VerbosityFiltersAndLevelsShiftByFour)
{
    // A message passes when its level is not above the decoder's verbosity. Passing levels are
    // reported four higher: with verbose 2, level 2 arrives as 6 and level 3 is dropped.
    struct {
        int verbose;
        int level;
        bool passes;
    } cases[] = {
            {0, 0, true}, {0, 1, false}, {0, 3, false},
            {1, 1, true}, {1, 2, false},
            {2, 0, true}, {2, 2, true}, {2, 3, false},
            {3, 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("verbose " + std::to_string(c.verbose) + " level " + std::to_string(c.level));
        r_decoder *decoder = make_decoder(c.verbose);
        decoder_log(decoder, c.level, "acme_th_decode", "hello");
        if (!c.passes) {
            EXPECT_TRUE(got_.records.empty());
            // Filtered rows leave nothing to index, so the checks below must be skipped for them.
            continue;
        }
        ASSERT_EQ(got_.records.size(), 1u);
        EXPECT_EQ(got_.levels[0], c.level + 4);
        EXPECT_EQ(got_.records[0],
                R"({"src":"acme_th_decode","lvl":)" + std::to_string(c.level + 4) + R"(,"msg":"hello"})");
    }
}

TEST_F(DecoderLog, FormattedMessagesAreCutTo59Characters)
{
    r_decoder *decoder = make_decoder(1);
    // Of the 70 characters the first 59 must remain, and the shortened message must still form a
    // complete JSON string.
    const std::string long_text(70, 'm');
    decoder_logf(decoder, 1, "f", "%s", long_text.c_str());
    decoder_logf(decoder, 1, "f", "id %04x len %d", 0xbeef, 25);
    // Level 2 is above verbose 1, so the count below stays at two.
    decoder_logf(decoder, 2, "f", "%s", "filtered");
    ASSERT_EQ(got_.records.size(), 2u);
    EXPECT_EQ(got_.records[0], R"({"src":"f","lvl":5,"msg":")" + std::string(59, 'm') + R"("})");
    EXPECT_EQ(got_.records[1], R"({"src":"f","lvl":5,"msg":"id beef len 25"})");
}

TEST_F(DecoderLog, Bitbuffer)
{
    // Three rows of 12, 0 and 4 bits: the empty one in the middle must keep its place in the
    // lists, so that positions still match row numbers.
    bitbuffer bits = {};
    bits.num_rows = 3;
    bits.bits_per_row[0] = 12;
    bits.row_data[0][0] = 0xab;
    bits.row_data[0][1] = 0xc0;
    bits.bits_per_row[1] = 0;
    bits.bits_per_row[2] = 4;
    bits.row_data[2][0] = 0x90;

    // The bit strings are off by default, so the record has codes but no "bits" key.
    r_decoder *decoder = make_decoder(2);
    decoder_log_bitbuffer(decoder, 2, "pulse_slicer_pwm", &bits, "Acme TH");
    decoder_log_bitbuffer(decoder, 3, "pulse_slicer_pwm", &bits, "filtered");
    ASSERT_EQ(got_.records.size(), 1u);
    EXPECT_EQ(got_.levels[0], 6);
    // The code of an empty row, "{0}", is braced but no JSON object: it
    // stays a quoted string so the record is valid JSON.
    EXPECT_EQ(got_.records[0],
            R"({"src":"pulse_slicer_pwm","lvl":6,"msg":"Acme TH","num_rows":3,"codes":["{12}abc","{0}","{4}9"]})");

    // The second argument turns the bit strings on. Calling make_decoder() again also clears the
    // capture, which is why one record is expected once more.
    decoder = make_decoder(2, 1);
    decoder_logf_bitbuffer(decoder, 1, "acme_th_decode", &bits, "rows %d", bits.num_rows);
    ASSERT_EQ(got_.records.size(), 1u);
    EXPECT_EQ(got_.levels[0], 5);
    EXPECT_EQ(got_.records[0],
            R"({"src":"acme_th_decode","lvl":5,"msg":"rows 3","num_rows":3,"codes":["{12}abc","{0}","{4}9"],)"
            R"("bits":["1010 1011 1100","","1001"]})");

    // No rows gives empty lists, with both keys still present. The capture was not reset this
    // time, so this is the second record.
    bitbuffer empty = {};
    decoder_log_bitbuffer(decoder, 0, "f", &empty, "empty");
    ASSERT_EQ(got_.records.size(), 2u);
    EXPECT_EQ(got_.records[1], R"({"src":"f","lvl":4,"msg":"empty","num_rows":0,"codes":[],"bits":[]})");
}

TEST_F(DecoderLog, Bitrow)
{
    const uint8_t row[] = {0xfb, 0x2d, 0xd5, 0x80};
    r_decoder *decoder = make_decoder(1);
    // For a single row "codes" is one string and not a list, unlike the bitbuffer records.
    decoder_log_bitrow(decoder, 1, "acme_th_decode", row, 25, "MIC fail");
    decoder_logf_bitrow(decoder, 2, "acme_th_decode", row, 25, "%s", "filtered");
    ASSERT_EQ(got_.records.size(), 1u);
    EXPECT_EQ(got_.records[0], R"({"src":"acme_th_decode","lvl":5,"msg":"MIC fail","codes":"{25}fb2dd58"})");

    decoder = make_decoder(3, 1);
    // The length argument decides how much of the row is shown: 12 of the available bits give
    // "fb2", and the later bytes are left out.
    decoder_logf_bitrow(decoder, 3, "acme_th_decode", row, 12, "row %d", 4);
    ASSERT_EQ(got_.records.size(), 1u);
    EXPECT_EQ(got_.levels[0], 7);
    EXPECT_EQ(got_.records[0],
            R"({"src":"acme_th_decode","lvl":7,"msg":"row 4","codes":"{12}fb2","bits":"1111 1011 0010"})");
}

TEST_F(DecoderLog, NoLogHandlerDropsTheRecord)
{
    // Verbosity 3 lets both messages below through the level filter, so the empty capture can only
    // come from the missing handler.
    r_decoder *decoder = make_decoder(3, 1);
    decoder->log_cb = nullptr;
    const uint8_t row[] = {0xff};
    decoder_log(decoder, 0, "f", "x");
    decoder_log_bitrow(decoder, 1, "f", row, 8, "x");
    EXPECT_TRUE(got_.records.empty());
}

} // namespace
