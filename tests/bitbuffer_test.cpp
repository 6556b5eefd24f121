/*
 * Checks the bitbuffer functions by comparing stored bits, counters, return values and stderr text
 * with expected values worked out by hand. A test usually starts from make_buffer(), fills the
 * buffer with bitbuffer_add_bit() or a parsed code, runs one operation and then reads the raw
 * storage through flat() and row_hex(), so a wrong reader function cannot hide a wrong writer.
 * Tests that build or change rows mostly finish with expect_consistent(), which looks for bits
 * left outside the rows. The tables of cases use a new buffer per case when the operation changes
 * it, and share one buffer when it only reads.
 */
#include "bitbuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Heap buffers, so that AddressSanitizer sees any access past the storage.
std::unique_ptr<bitbuffer> make_buffer()
{
    auto bits = std::make_unique<bitbuffer>();
    bitbuffer_clear(bits.get());
    return bits;
}

// Parses from an exact-size heap copy, so a read past the terminator shows.
void parse_exact(bitbuffer *bits, const std::string &code)
{
    // The extra byte holds the terminator, which c_str() guarantees at index size(), so the copy
    // ends exactly where the parser has to stop.
    auto copy = std::make_unique<char[]>(code.size() + 1);
    memcpy(copy.get(), code.c_str(), code.size() + 1);
    bitbuffer_parse(bits, copy.get());
}

// Views the two-dimensional row storage as one run of bytes. Rows longer than one slot carry on
// into the next, so callers index past the end of a single row_data entry.
const uint8_t *flat(const bitbuffer &bits)
{
    return reinterpret_cast<const uint8_t *>(bits.row_data);
}

// Hex of a row's bytes, read straight from storage.
std::string row_hex(const bitbuffer &bits, unsigned row)
{
    std::string out;
    // A row starts at its slot index times the slot size, whatever the lengths of the rows before
    // it. The loop rounds the bit count up to whole bytes, so 25 bits give 4 bytes, and the unused
    // low bits of the last byte show up in the hex too.
    const uint8_t *p = flat(bits) + row * BITBUFFER_ROW_BYTES;
    for (unsigned i = 0; i < (bits.bits_per_row[row] + 7u) / 8; ++i) {
        char tmp[3];
        snprintf(tmp, sizeof(tmp), "%02x", p[i]);
        out += tmp;
    }
    return out;
}

// Expected length and content of one row. The hex covers whole bytes including the padding after
// the last bit, so 25 bits of fb2dd58 are written as fb2dd580.
struct row_expect {
    unsigned bits;
    const char *hex;
};

void expect_rows(const bitbuffer &bits, const std::vector<row_expect> &rows)
{
    // A failed ASSERT returns from this helper only, and the calling test goes on. It has to come
    // before the loop, which uses rows.size() to index the buffer's own rows.
    ASSERT_EQ(bits.num_rows, rows.size());
    for (unsigned r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(bits.bits_per_row[r], rows[r].bits);
        EXPECT_EQ(row_hex(bits, r), rows[r].hex);
    }
}

// The buffer's structural invariants: counts within the storage, and every
// storage bit that no row covers is zero.
void expect_consistent(const bitbuffer &bits)
{
    // These limits are asserted first because the loops below index bits_per_row and covered with
    // the values they check. num_rows may be smaller than slots_used, since a long last row takes
    // slots without raising num_rows.
    ASSERT_LE(bits.num_rows, BITBUFFER_MAX_ROWS);
    ASSERT_LE(bits.slots_used, BITBUFFER_MAX_ROWS);
    ASSERT_LE(bits.num_rows, bits.slots_used);
    std::vector<bool> covered(BITBUFFER_MAX_BITS, false);
    for (unsigned r = 0; r < bits.num_rows; ++r) {
        unsigned start = r * BITBUFFER_ROW_BITS;
        // A row may run past its own slot but not past the end of the storage. Without this check
        // the writes to covered would go out of range.
        ASSERT_LE(start + bits.bits_per_row[r], BITBUFFER_MAX_BITS) << "row " << r;
        for (unsigned i = 0; i < bits.bits_per_row[r]; ++i) {
            covered[start + i] = true;
        }
    }
    for (unsigned i = 0; i < BITBUFFER_MAX_BITS; ++i) {
        // Bits are stored most significant first: position 0 is 0x80 of byte 0, and position 1024
        // is 0x80 of byte 128, the first byte of slot 1.
        if (!covered[i] && ((flat(bits)[i / 8] >> (7 - i % 8)) & 1)) {
            FAIL() << "stray bit at storage position " << i;
        }
    }
}

// --- building rows ---

TEST(BitbufferBuild, LongRowTakesFurtherSlotsAndNextRowStartsAfterThem)
{
    auto bits = make_buffer();
    // One bit more than the 1024 of a slot, so the row just spills into slot 1 while num_rows
    // stays at 1.
    for (int i = 0; i < 1025; ++i) {
        bitbuffer_add_bit(bits.get(), 1);
    }
    EXPECT_EQ(bits->num_rows, 1);
    EXPECT_EQ(bits->slots_used, 2);
    EXPECT_EQ(bits->bits_per_row[0], 1025);
    EXPECT_EQ(bits->row_data[1][0], 0x80); // bit 1024 continues in slot 1

    bitbuffer_add_row(bits.get());
    bitbuffer_add_bit(bits.get(), 1);
    // num_rows is the index of the last row plus one, not a count of filled rows. Slot 1 belongs
    // to row 0, so the new row gets index 2, and index 1 remains as a row with zero bits.
    EXPECT_EQ(bits->num_rows, 3);
    EXPECT_EQ(bits->slots_used, 3);
    EXPECT_EQ(bits->bits_per_row[1], 0);
    EXPECT_EQ(bits->bits_per_row[2], 1);
    EXPECT_EQ(bits->row_data[2][0], 0x80);
    expect_consistent(*bits);
}

// Adding a row to an empty buffer counts row 0 as present but empty, so the first bit lands in row
// 1. The parser gives the same result for a code with a leading slash.
TEST(BitbufferBuild, AddRowOnEmptyBufferLeavesEmptyRowZero)
{
    auto bits = make_buffer();
    bitbuffer_add_row(bits.get());
    bitbuffer_add_bit(bits.get(), 1);
    EXPECT_EQ(bits->num_rows, 2);
    EXPECT_EQ(bits->bits_per_row[0], 0);
    EXPECT_EQ(bits->bits_per_row[1], 1);
}

TEST(BitbufferBuild, FullBufferReusesLastRowWithoutOldBits)
{
    auto bits = make_buffer();
    for (unsigned r = 0; r < BITBUFFER_MAX_ROWS; ++r) {
        // The first bit opens row 0 by itself. Calling bitbuffer_add_row() for r = 0 as well would
        // leave row 0 empty and shift the rest by one.
        if (r) {
            bitbuffer_add_row(bits.get());
        }
        bitbuffer_add_bit(bits.get(), 1);
        bitbuffer_add_bit(bits.get(), 1);
    }
    ASSERT_EQ(bits->num_rows, BITBUFFER_MAX_ROWS);
    bitbuffer_add_row(bits.get());
    // The last row held 11 (0xc0). Writing 01 over it must give 0x40; if the old bits were not
    // cleared first, the second bit position could not be told from a leftover and the first would
    // still read 1.
    bitbuffer_add_bit(bits.get(), 0);
    bitbuffer_add_bit(bits.get(), 1);
    EXPECT_EQ(bits->num_rows, BITBUFFER_MAX_ROWS);
    EXPECT_EQ(bits->bits_per_row[49], 2);
    EXPECT_EQ(bits->row_data[49][0], 0x40);
    EXPECT_EQ(bits->row_data[48][0], 0xc0);
    expect_consistent(*bits);
}

TEST(BitbufferBuild, SyncMarksCountTowardsTheRowThatReceivesBits)
{
    auto bits = make_buffer();
    bitbuffer_add_sync(bits.get());
    bitbuffer_add_sync(bits.get()); // row 0 still empty: no new row
    EXPECT_EQ(bits->num_rows, 1);
    EXPECT_EQ(bits->sync_counts[0], 2);

    // Once row 0 has a bit, the next sync opens row 1 and is counted there, so the sync belongs to
    // the bits that follow it.
    bitbuffer_add_bit(bits.get(), 1);
    bitbuffer_add_sync(bits.get());
    bitbuffer_add_bit(bits.get(), 0);
    EXPECT_EQ(bits->num_rows, 2);
    EXPECT_EQ(bits->sync_counts[1], 1);
    EXPECT_EQ(bits->bits_per_row[1], 1);

    // With every slot taken, the sync empties the last row and still counts.
    for (unsigned r = 2; r < BITBUFFER_MAX_ROWS; ++r) {
        bitbuffer_add_row(bits.get());
    }
    bitbuffer_add_bit(bits.get(), 1);
    bitbuffer_add_sync(bits.get());
    EXPECT_EQ(bits->num_rows, BITBUFFER_MAX_ROWS);
    EXPECT_EQ(bits->bits_per_row[49], 0);
    EXPECT_EQ(bits->sync_counts[49], 1);
    expect_consistent(*bits);
}

TEST(BitbufferBuild, StorageLimitDropsBitsAndWarnsOnce)
{
    auto bits = make_buffer();
    // The captured text is compared as a whole, so a second warning among the 100 dropped bits
    // would fail the test.
    testing::internal::CaptureStderr();
    for (unsigned i = 0; i < BITBUFFER_MAX_BITS + 100; ++i) {
        bitbuffer_add_bit(bits.get(), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bitbuffer_add_bit: Warning: row count limit (50 rows) reached\n");
    EXPECT_EQ(bits->bits_per_row[0], BITBUFFER_MAX_BITS);
    EXPECT_EQ(bits->slots_used, BITBUFFER_MAX_ROWS);
}

// --- parsing test codes ---

struct parse_case {
    const char *code;
    std::vector<row_expect> rows;
    const char *err;
};

// Compares rows and the full stderr text for each code. The width in braces cuts or zero-pads the
// digits: {4}ff keeps f0 and {40}ff gains four zero bytes. It is read with C number prefixes, so
// {0x10} is 16 and {010} is 8. A brace starts a new row after earlier digits, and a slash does
// too, so a slash followed by a brace leaves an empty row between them. A 0x prefix among the
// digits is dropped.
TEST(BitbufferParse, Codes)
{
    // The literal holding \x01 is split before the b because a hex escape takes in all hex digits
    // that follow and would otherwise swallow it.
    const parse_case cases[] = {
        {"{25}fb2dd58", {{25, "fb2dd580"}}, ""},
        {"fb2dd58", {{28, "fb2dd580"}}, ""},
        {"{25}fb2dd58{25}fb2dd58", {{25, "fb2dd580"}, {25, "fb2dd580"}}, ""},
        {"{40}ff", {{40, "ff00000000"}}, ""},
        {"{4}ff", {{4, "f0"}}, ""},
        {"aa/bb", {{8, "aa"}, {8, "bb"}}, ""},
        {"/aa", {{0, ""}, {8, "aa"}}, ""},
        {"{8}aa/{8}bb", {{8, "aa"}, {0, ""}, {8, "bb"}}, ""},
        {"0xaa", {{8, "aa"}}, ""},
        {"a0Xb", {{8, "ab"}}, ""},
        {"{0x10}ffff", {{16, "ffff"}}, ""},
        {"{010}ffff", {{8, "ff"}}, ""},
        {"{8 \t}aa", {{8, "aa"}}, ""},
        {"a a\tb\r\nc", {{16, "aabc"}}, ""},
        {"{12", {{12, "0000"}}, "Bad length indication: {12\n"},
        {"{8x}ff", {{8, "ff"}}, "Bad length indication: {8x}ff\n"
                "bitbuffer_parse: skipping invalid character '}' (0x7d)\n"},
        {"a-b", {{8, "ab"}}, "bitbuffer_parse: skipping invalid character '-' (0x2d)\n"},
        {"a\x01" "b\xff", {{8, "ab"}},
                "bitbuffer_parse: skipping invalid character 0x01\n"
                "bitbuffer_parse: skipping invalid character 0xff\n"},
        {"", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        auto bits = make_buffer();
        testing::internal::CaptureStderr();
        parse_exact(bits.get(), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        expect_rows(*bits, c.rows);
        expect_consistent(*bits);
    }
}

// Joins n copies of s with sep between them but not before the first, so repeat("a", 50, "/") has
// 49 slashes and makes 50 rows.
std::string repeat(const std::string &s, unsigned n, const std::string &sep = "")
{
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += (i ? sep : "") + s;
    }
    return out;
}

// Codes that try to break the parser: each must stay inside the storage and
// leave a consistent buffer; the rows that matter are checked too.
TEST(BitbufferParse, HostileCodesStayInBounds)
{
    std::string sixty_rows;
    for (unsigned i = 0; i < 60; ++i) {
        char tmp[8];
        // Gives 00/01/ and so on up to 3b, which is 59. Each row's byte is its own number, so the
        // content of the last row tells which input row ended up there.
        snprintf(tmp, sizeof(tmp), "%s%02x", i ? "/" : "", i);
        sixty_rows += tmp;
    }
    // Only the row count and the last row are compared. An empty last_head matches whatever is
    // stored, because substr(0, 0) is empty as well.
    struct hostile {
        std::string name;
        std::string code;
        unsigned num_rows;
        unsigned last_bits;
        std::string last_head; // leading hex of the last row
    };
    // Sizes follow from 4 bits per digit: 3000 digits are 12000 bits in one row, while 13000
    // digits would be 52000 and are cut to the 51200 bits of storage. A row of 20000 bits takes 20
    // slots, so the third one starts at slot 40 and has 10 slots left. After {51200} no slot is
    // free, so the slash empties row 0 and aa goes there.
    const hostile cases[] = {
        // Rows 49 to 59 all land in the last row; only the final one survives.
        {"60 rows", sixty_rows, 50, 8, "3b"},
        {"3000 digits", repeat("f", 3000), 1, 12000, "ffff"},
        {"13000 digits", repeat("f", 13000), 1, BITBUFFER_MAX_BITS, "ffff"},
        {"open brace", "{", 1, 0, ""},
        {"open width", "{12", 1, 12, "00"},
        {"huge width", "{999999999", 1, BITBUFFER_MAX_BITS, "00"},
        {"wide", "{60000}ff", 1, BITBUFFER_MAX_BITS, "ff00"},
        {"empty hex width", "{0x}", 1, 0, ""},
        {"negative width", "{-5}ff", 1, 0, ""},
        {"slashes", "////", 5, 0, ""},
        {"many slashes", repeat("/", 80), 50, 0, ""},
        {"full then new row", "{51200}ff/aa", 1, 8, "aa"},
        // Rows at slots 0, 20 and 40; the last one is capped at the storage end
        // and then emptied and refilled twice.
        {"long rows overflow", repeat("{20000}ff", 5), 41, 10 * 1024, "ff00"},
        {"blank mix", "\r\n{16}\tab\r\ncd\n", 1, 16, "abcd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bits = make_buffer();
        testing::internal::CaptureStderr();
        parse_exact(bits.get(), c.code);
        // The warnings are thrown away on purpose: these cases check the state of the buffer, not
        // the messages. The capture still has to be ended before the next case begins one.
        testing::internal::GetCapturedStderr();
        expect_consistent(*bits);
        ASSERT_EQ(bits->num_rows, c.num_rows);
        // This needs at least one row, or the subtraction would wrap around. The assert above
        // ensures it, since each expected count in the table is 1 or more.
        unsigned last = bits->num_rows - 1u;
        EXPECT_EQ(bits->bits_per_row[last], c.last_bits);
        EXPECT_EQ(row_hex(*bits, last).substr(0, c.last_head.size()), c.last_head);
    }
}

// --- in-place transforms ---

TEST(BitbufferTransform, InvertAndNrzKeepTheZeroTail)
{
    struct transform_case {
        const char *name;
        void (*fn)(bitbuffer *);
        const char *code;
        std::vector<row_expect> rows;
    };
    // Invert turns the 12 bits ff0 into 00f and leaves the padding zero, hence 00f0 and not 00ff.
    // NRZS gives 1 where a bit equals the one before it and NRZM gives 1 where it differs, with 0
    // assumed before the first bit. So 11110000 becomes 01110111 (77) in NRZS and 10001000 (88) in
    // NRZM.
    const transform_case cases[] = {
        {"invert", bitbuffer_invert, "{12}ff0{0}{3}e", {{12, "00f0"}, {0, ""}, {3, "00"}}},
        {"nrzs", bitbuffer_nrzs_decode, "{8}f0{5}f8", {{8, "77"}, {5, "78"}}},
        {"nrzm", bitbuffer_nrzm_decode, "{8}f0{5}f8", {{8, "88"}, {5, "80"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bits = make_buffer();
        bitbuffer_parse(bits.get(), c.code);
        c.fn(bits.get());
        expect_rows(*bits, c.rows);
        expect_consistent(*bits);
    }
}

// --- reading ---

TEST(BitbufferRead, ExtractBytes)
{
    auto bits = make_buffer();
    bitbuffer_parse(bits.get(), "{24}a5c3f0");
    struct extract_case {
        unsigned pos, len;
        std::vector<uint8_t> want;
    };
    // The result is packed from the top bit and the rest of its last byte is zero. With 1010 0101
    // 1100 0011 1111 0000, 5 bits from position 3 are 00101, stored as 0x28. The last case runs 12
    // bits past the row and reads zeros there.
    const extract_case cases[] = {
        {0, 24, {0xa5, 0xc3, 0xf0}},
        {8, 8, {0xc3}},
        {4, 8, {0x5c}},
        {4, 12, {0x5c, 0x30}},
        {3, 5, {0x28}},
        {20, 16, {0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("pos " + std::to_string(c.pos) + " len " + std::to_string(c.len));
        // The 0xee filler differs from the wanted bytes, so an output byte that is not written, or
        // a last byte whose low bits are not cleared, shows up.
        std::vector<uint8_t> out(c.want.size(), 0xee);
        bitbuffer_extract_bytes(bits.get(), 0, c.pos, out.data(), c.len);
        EXPECT_EQ(out, c.want);
    }
}

TEST(BitbufferRead, AccessAtTheEndOfStorageStaysInside)
{
    auto bits = make_buffer();
    // The fields are set by hand to put ones in the very last byte of the storage, where reading
    // even one byte ahead would leave it.
    bits->row_data[49][127] = 0xff;
    bits->num_rows = bits->slots_used = 50;
    bits->bits_per_row[49] = 1024;

    uint8_t out[3] = {0xee, 0xee, 0xee};
    // Starts 5 bits before the end, so 11111 is followed by zeros: 0xf8, then 0x00. The next call
    // starts on a byte boundary at 1016, so both unaligned and aligned reads cross the end.
    bitbuffer_extract_bytes(bits.get(), 49, 1019, out, 16);
    EXPECT_EQ(out[0], 0xf8);
    EXPECT_EQ(out[1], 0x00);
    bitbuffer_extract_bytes(bits.get(), 49, 1016, out, 24);
    EXPECT_EQ(out[0], 0xff);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x00);

    EXPECT_EQ(bitbuffer_get_bit(bits.get(), 49, 1023), 1);
    EXPECT_EQ(bitbuffer_get_bit(bits.get(), 49, 1024), 0);
    EXPECT_EQ(bitbuffer_get_bit(bits.get(), 0, BITBUFFER_MAX_BITS), 0);
    EXPECT_EQ(bitbuffer_get_bit(bits.get(), 200, 0), 0);
    // bitrow_get_bit() gets a plain row pointer, and from slot 0 its position may run through the
    // whole storage: 51199 is the last bit of slot 49.
    EXPECT_EQ(bitrow_get_bit(bits->row_data[0], BITBUFFER_MAX_BITS - 1), 1);
    EXPECT_EQ(bitrow_get_bit(bits->row_data[0], BITBUFFER_MAX_BITS), 0);

    // A bit count no storage can hold is cut to the storage.
    bits->bits_per_row[49] = 60000;
    bitbuffer_invert(bits.get());
    EXPECT_EQ(bits->row_data[49][127], 0x00);
    EXPECT_EQ(bits->row_data[49][0], 0xff);
    // There is no room for another bit, so it is dropped and the count stays as it was.
    bitbuffer_add_bit(bits.get(), 1);
    EXPECT_EQ(bits->bits_per_row[49], 60000);
}

// A failed search returns the row length, here 16. That cannot be mistaken for a match, since a
// match starts at 15 at the latest. An empty pattern, a pattern longer than the row and a start at
// the end of the row count as failures too.
TEST(BitbufferRead, Search)
{
    auto bits = make_buffer();
    bitbuffer_parse(bits.get(), "{16}a5c3"); // 1010 0101 1100 0011
    struct search_case {
        std::vector<uint8_t> pattern;
        unsigned pattern_bits, start, want;
    };
    const search_case cases[] = {
        {{0xa5}, 8, 0, 0},
        {{0xc3}, 8, 0, 8},
        {{0x5c}, 8, 0, 4},
        {{0xc0}, 3, 0, 8},   // 110: first after a partial match at 7
        {{0xa5}, 8, 1, 16},  // start past the only match
        {{0xc0}, 2, 15, 16}, // would have to end beyond the row
        {{0xa5, 0xc3}, 16, 1, 16},
        {{0xa5, 0xc3, 0xff}, 24, 0, 16}, // longer than the row
        {{0xa5}, 0, 0, 16},
        {{0xa5}, 8, 16, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.pattern_bits) + " start " + std::to_string(c.start));
        EXPECT_EQ(bitbuffer_search(bits.get(), 0, c.start, c.pattern.data(), c.pattern_bits), c.want);
    }
}

// One decoder run. start is the first half-bit to read, max limits the decoded bits with 0 meaning
// no limit, and want_pos is the returned input position at which decoding stopped.
struct half_bit_case {
    const char *name;
    const char *code;
    unsigned start, max;
    unsigned want_pos;
    row_expect want_out;
};

void run_half_bit_cases(unsigned (*decode)(const bitbuffer *, unsigned, unsigned, bitbuffer *, unsigned),
        const std::vector<half_bit_case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto in = make_buffer();
        auto out = make_buffer();
        bitbuffer_parse(in.get(), c.code);
        EXPECT_EQ(decode(in.get(), 0, c.start, out.get(), c.max), c.want_pos);
        // When nothing is decoded the output must have no row at all. expect_rows() with a
        // zero-bit entry would instead demand one empty row.
        if (c.want_out.bits == 0) {
            EXPECT_EQ(out->num_rows, 0);
        } else {
            expect_rows(*out, {c.want_out});
        }
    }
}

// A pair 01 decodes to 1 and 10 to 0, so 01 10 10 01 gives 1001, or 0x90. A pair of equal halves
// ends decoding, and the returned position lies after that pair: in 01 10 00 11 it is 6, with two
// bits decoded.
TEST(BitbufferRead, ManchesterDecode)
{
    run_half_bit_cases(bitbuffer_manchester_decode, {
        {"0110 1001", "{8}69", 0, 0, 8, {4, "90"}},
        {"0011 stops at once", "{4}3", 0, 0, 2, {0, ""}},
        {"stops at a violation", "{8}63", 0, 0, 6, {2, "80"}},
        {"from an offset", "{10}1a4", 2, 0, 10, {4, "90"}},
        {"max output bits", "{8}69", 0, 2, 4, {2, "80"}},
    });
}

// 00 10 11 decodes to 101. In 0001 the second bit does not start with a transition, so decoding
// stops at 3 after one bit. For 0101100 the pairs have to begin at position 1, as 10 11 00,
// because pairing from 0 would put the equal halves 11 across a bit boundary; the result is 011.
TEST(BitbufferRead, DifferentialManchesterDecode)
{
    // Every bit boundary carries a transition; a bit without a mid-bit
    // transition is a 1, one with it a 0.
    run_half_bit_cases(bitbuffer_differential_manchester_decode, {
        {"aligned on equal halves", "{6}2c", 0, 0, 6, {3, "a0"}},
        {"missing boundary transition", "{4}1", 0, 0, 3, {1, "80"}},
        {"alternating lead-in", "{7}58", 0, 0, 7, {3, "60"}},
        {"max output bits", "{6}2c", 0, 1, 2, {1, "80"}},
    });
}

// --- comparing and repeats ---

TEST(BitbufferRepeats, CompareRows)
{
    auto bits = make_buffer();
    // rows: 16 bits abcd, 20 bits abc12, 16 bits abdd, 16 bits abcd, 8 bits ab
    bitbuffer_parse(bits.get(), "abcd/abc12/abdd/abcd/ab");
    struct compare_case {
        unsigned a, b, max_bits;
        int want;
    };
    // A max_bits above 0 compares only that many leading bits, provided both rows are that long; 0
    // compares length and content. Rows abcd and abdd differ first in c (1100) against d (1101),
    // which is bit 11, so a limit of 11 matches and 12 does not.
    const compare_case cases[] = {
        {0, 1, 12, 1}, // share their first 12 bits
        {0, 1, 0, 0},  // lengths differ
        {0, 2, 12, 0}, // differ in bit 11
        {0, 2, 11, 1},
        {0, 3, 0, 1},
        {0, 4, 12, 0}, // row 4 is too short for the prefix: exact compare
        {0, 4, 8, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b) + " max " + std::to_string(c.max_bits));
        EXPECT_EQ(bitbuffer_compare_rows(bits.get(), c.a, c.b, c.max_bits), c.want);
    }
}

// Both functions return the index of the first row that occurs often enough, counting itself, or
// -1. Rows shorter than min_bits are passed over, which is why f/f/f is skipped at 8 bits but
// found at 0. The prefix search compares only the first min_bits bits, so aab, aac and aad repeat
// at 8 bits but not at 12; with 0 it compares whole rows.
TEST(BitbufferRepeats, FindRepeatedRowAndPrefix)
{
    struct repeat_case {
        const char *code;
        int (*find)(const bitbuffer *, unsigned, unsigned);
        unsigned min_repeats, min_bits;
        int want;
    };
    const repeat_case cases[] = {
        {"aa/f/aa/aa", bitbuffer_find_repeated_row, 3, 8, 0},
        {"aa/f/aa/aa", bitbuffer_find_repeated_row, 4, 8, -1},
        {"aa/f/aa/aa", bitbuffer_find_repeated_row, 3, 9, -1}, // too short
        {"f/f/f/aa/aa/aa", bitbuffer_find_repeated_row, 3, 8, 3},
        {"f/f/f/aa/aa/aa", bitbuffer_find_repeated_row, 3, 0, 0},
        {"aab/aac/aad/ff", bitbuffer_find_repeated_row, 3, 8, -1},
        {"aab/aac/aad/ff", bitbuffer_find_repeated_prefix, 3, 8, 0},
        {"aab/aac/aad/ff", bitbuffer_find_repeated_prefix, 3, 12, -1},
        {"ff/aab/aac/aad", bitbuffer_find_repeated_prefix, 3, 8, 1},
        {"aab/aab/aab", bitbuffer_find_repeated_prefix, 3, 0, 0},
        {"", bitbuffer_find_repeated_row, 1, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " repeats " + std::to_string(c.min_repeats) + " bits " + std::to_string(c.min_bits));
        auto bits = make_buffer();
        bitbuffer_parse(bits.get(), c.code);
        EXPECT_EQ(c.find(bits.get(), c.min_repeats, c.min_bits), c.want);
    }
}

TEST(BitbufferRepeats, CountRepeats)
{
    auto bits = make_buffer();
    // A row counts as its own first repeat, so a unique row gives 1. In an empty buffer row 0 does
    // not exist and the count is 0.
    EXPECT_EQ(bitbuffer_count_repeats(bits.get(), 0, 0), 0u);
    bitbuffer_parse(bits.get(), "aab/aac/aab/ff");
    EXPECT_EQ(bitbuffer_count_repeats(bits.get(), 0, 0), 2u);
    EXPECT_EQ(bitbuffer_count_repeats(bits.get(), 0, 8), 3u);
    EXPECT_EQ(bitbuffer_count_repeats(bits.get(), 3, 0), 1u);
}

// --- printing ---

std::string capture(void (*fn)(const bitbuffer *), const bitbuffer *bits)
{
    testing::internal::CaptureStderr();
    fn(bits);
    return testing::internal::GetCapturedStderr();
}

// The 25-bit row gets its bits from both printers, the 60-bit row only from bitbuffer_debug(). The
// 60 bits cut the last digit f off the code, so the last byte is e0 and its bit group has four
// digits.
TEST(BitbufferPrint, PrintShowsBitsOnlyForShortRowsDebugAlways)
{
    auto bits = make_buffer();
    bitbuffer_parse(bits.get(), "{25}fb2dd58{60}0123456789abcdef");
    // The indent is 3 x 8 bytes of the longest row.
    EXPECT_EQ(capture(bitbuffer_print, bits.get()),
            "bitbuffer:: Number of rows: 2 \n"
            "[00] {25} fb 2d d5 80             : 11111011 00101101 11010101 1\n"
            "[01] {60} 01 23 45 67 89 ab cd e0 \n");
    EXPECT_EQ(capture(bitbuffer_debug, bits.get()),
            "bitbuffer:: Number of rows: 2 \n"
            "[00] {25} fb 2d d5 80             : 11111011 00101101 11010101 1\n"
            "[01] {60} 01 23 45 67 89 ab cd e0 : "
            "00000001 00100011 01000101 01100111 10001001 10101011 11001101 1110\n");
}

// One-byte rows would need only three characters, yet the bit column starts further right, at the
// minimum indent. The notice depends on the row count alone: it appears with exactly 50 rows.
TEST(BitbufferPrint, MinimumIndentAndFullBufferNotice)
{
    auto bits = make_buffer();
    bitbuffer_parse(bits.get(), repeat("a", 50, "/").c_str());
    std::string want = "bitbuffer:: Number of rows: 50 \n";
    for (unsigned r = 0; r < 50; ++r) {
        char line[64];
        snprintf(line, sizeof(line), "[%02u] { 4} a0        : 1010\n", r);
        want += line;
    }
    want += "... Maximum number of rows reached. Message is likely truncated.\n";
    EXPECT_EQ(capture(bitbuffer_print, bits.get()), want);
}

// Single rows are not padded to a common indent. For 8 bits both functions print the same line, 52
// bits round up to 7 bytes with the bits left out by bitrow_print(), and zero bits print just the
// length and the colon.
TEST(BitbufferPrint, SingleRows)
{
    const uint8_t row[] = {0xff, 0x2d, 0xd5, 0x80, 0x11, 0x22, 0x33};
    testing::internal::CaptureStderr();
    bitrow_print(row, 8);
    bitrow_debug(row, 8);
    bitrow_print(row, 52);
    bitrow_debug(row, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "{ 8} ff : 11111111 \n"
            "{ 8} ff : 11111111 \n"
            "{52} ff 2d d5 80 11 22 33 \n"
            "{ 0} : \n");
}

TEST(BitbufferPrint, Snprint)
{
    const uint8_t row[] = {0xfb, 0x2d, 0xd5, 0x80};
    struct snprint_case {
        unsigned bit_len, size;
        const char *want;
        int want_len;
    };
    // A size of 5 has room for two bytes as hex plus the terminator. The third byte does not fit
    // but is still counted, giving 6, and then the output stops. In these cases a result not less
    // than the size means the text was cut, but it is not the full length of 8 as with snprintf().
    const snprint_case cases[] = {
        {25, 32, "fb2dd580", 8},
        {16, 32, "fb2d", 4},
        {25, 5, "fb2d", 6}, // stops once the output reaches the buffer size
        {25, 1, "", 2},
        {0, 8, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bit_len) + " bits into " + std::to_string(c.size));
        char str[32];
        // With no zero byte in the array beforehand, the string comparison also proves that a
        // terminator was written, even for zero bits.
        memset(str, 'X', sizeof(str));
        EXPECT_EQ(bitrow_snprint(row, c.bit_len, str, c.size), c.want_len);
        EXPECT_STREQ(str, c.want);
    }
    // A size of 0 must write nothing, not even the terminator, so the X has to survive.
    char untouched[2] = {'X', '\0'};
    EXPECT_EQ(bitrow_snprint(row, 25, untouched, 0), 0);
    EXPECT_STREQ(untouched, "X");
}

} // namespace
