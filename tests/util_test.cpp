#include "util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> check_input = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct crc_case {
    const char *name;
    std::function<unsigned(const uint8_t *, unsigned)> crc;
    unsigned want;
};

// Check values of "123456789" from the published CRC catalogue. None of the
// functions applies a final XOR, so catalogue entries with one are undone.
TEST(UtilCrc, CatalogueCheckValues)
{
    const crc_case cases[] = {
        {"CRC-8 0x07", [](const uint8_t *m, unsigned n) { return crc8(m, n, 0x07, 0x00); }, 0xf4},
        {"CRC-8 0x31", [](const uint8_t *m, unsigned n) { return crc8(m, n, 0x31, 0x00); }, 0xa2},
        {"CRC-8/MAXIM", [](const uint8_t *m, unsigned n) { return crc8le(m, n, 0x31, 0x00); }, 0xa1},
        {"CRC-16/XMODEM", [](const uint8_t *m, unsigned n) { return crc16(m, n, 0x1021, 0x0000); }, 0x31c3},
        {"CRC-16/CCITT-FALSE", [](const uint8_t *m, unsigned n) { return crc16(m, n, 0x1021, 0xffff); }, 0x29b1},
        {"CRC-16/UMTS", [](const uint8_t *m, unsigned n) { return crc16(m, n, 0x8005, 0x0000); }, 0xfee8},
        {"CRC-16/ARC", [](const uint8_t *m, unsigned n) { return crc16lsb(m, n, 0xa001, 0x0000); }, 0xbb3d},
        {"CRC-16/MODBUS", [](const uint8_t *m, unsigned n) { return crc16lsb(m, n, 0xa001, 0xffff); }, 0x4b37},
        {"CRC-16/KERMIT", [](const uint8_t *m, unsigned n) { return crc16lsb(m, n, 0x8408, 0x0000); }, 0x2189},
        {"CRC-7/MMC", [](const uint8_t *m, unsigned n) { return crc7(m, n, 0x09, 0x00); }, 0x75},
        // CRC-4/INTERLAKEN checks as 0xb after its final XOR with 0xf.
        {"CRC-4/INTERLAKEN", [](const uint8_t *m, unsigned n) { return crc4(m, n, 0x3, 0xf) ^ 0xfu; }, 0xb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.crc(check_input.data(), static_cast<unsigned>(check_input.size())), c.want);
    }
}

TEST(UtilCrc, EmptyMessageGivesTheInitialValue)
{
    EXPECT_EQ(crc4(nullptr, 0, 0x3, 0xa), 0xa);
    EXPECT_EQ(crc7(nullptr, 0, 0x09, 0x55), 0x55);
    EXPECT_EQ(crc8(nullptr, 0, 0x31, 0x5a), 0x5a);
    EXPECT_EQ(crc8le(nullptr, 0, 0x31, 0x01), 0x80); // the reflected register
    EXPECT_EQ(crc16(nullptr, 0, 0x1021, 0x1234), 0x1234);
    EXPECT_EQ(crc16lsb(nullptr, 0, 0xa001, 0x1234), 0x1234);
}

// A message followed by its own CRC checks to zero, in the byte order each
// form shifts: high byte first for the left-shifting CRC, low byte first
// for the reflected one.
TEST(UtilCrc, MessageWithItsCrcLeavesZero)
{
    const std::vector<std::vector<uint8_t>> messages = {
        {0x00}, {0xff}, {0x12, 0x34, 0x56}, {0xde, 0xad, 0xbe, 0xef, 0x01}, check_input,
    };
    for (const auto &msg : messages) {
        SCOPED_TRACE("message of " + std::to_string(msg.size()) + " bytes starting " + std::to_string(msg[0]));
        unsigned n = static_cast<unsigned>(msg.size());

        std::vector<uint8_t> m8 = msg;
        m8.push_back(crc8(msg.data(), n, 0x31, 0x00));
        EXPECT_EQ(crc8(m8.data(), n + 1, 0x31, 0x00), 0);

        std::vector<uint8_t> m8le = msg;
        m8le.push_back(crc8le(msg.data(), n, 0x31, 0x00));
        EXPECT_EQ(crc8le(m8le.data(), n + 1, 0x31, 0x00), 0);

        uint16_t c16 = crc16(msg.data(), n, 0x1021, 0xffff);
        std::vector<uint8_t> m16 = msg;
        m16.push_back(static_cast<uint8_t>(c16 >> 8));
        m16.push_back(static_cast<uint8_t>(c16));
        EXPECT_EQ(crc16(m16.data(), n + 2, 0x1021, 0xffff), 0);

        uint16_t c16lsb = crc16lsb(msg.data(), n, 0xa001, 0xffff);
        std::vector<uint8_t> m16lsb = msg;
        m16lsb.push_back(static_cast<uint8_t>(c16lsb));
        m16lsb.push_back(static_cast<uint8_t>(c16lsb >> 8));
        EXPECT_EQ(crc16lsb(m16lsb.data(), n + 2, 0xa001, 0xffff), 0);
    }
}

// Reference digests computed separately from the explicit key sequence
// (key after i steps, XORed in for every set message bit i).
TEST(UtilLfsr, Digests)
{
    const uint8_t msg[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    EXPECT_EQ(lfsr_digest8(msg, 5, 0x98, 0x3e), 0x0b);
    EXPECT_EQ(lfsr_digest8(msg, 5, 0x31, 0xf4), 0x0d);
    EXPECT_EQ(lfsr_digest16(msg, 5, 0x8810, 0xab63), 0x7b75);
    EXPECT_EQ(lfsr_digest8_reflect(msg, 5, 0x31, 0xf4), 0xbf);
    EXPECT_EQ(lfsr_digest8_reflect(msg, 5, 0x98, 0x3e), 0x4c);
}

TEST(UtilLfsr, FirstBitAddsTheKeyAndLaterBitsSteppedKeys)
{
    const uint8_t first[] = {0x80, 0x00};
    EXPECT_EQ(lfsr_digest8(first, 2, 0x98, 0x3e), 0x3e);
    EXPECT_EQ(lfsr_digest16(first, 2, 0x8810, 0xab63), 0xab63);
    // 0x3e is even, so one right step is a plain shift; 0x1f then is odd.
    const uint8_t second[] = {0x40};
    EXPECT_EQ(lfsr_digest8(second, 1, 0x98, 0x3e), 0x1f);
    const uint8_t third[] = {0x20};
    EXPECT_EQ(lfsr_digest8(third, 1, 0x98, 0x3e), 0x0f ^ 0x98);

    // The reflected digest starts at bit 0 of the last byte and steps left.
    const uint8_t last[] = {0x00, 0x01};
    EXPECT_EQ(lfsr_digest8_reflect(last, 2, 0x31, 0xf4), 0xf4);
    const uint8_t next[] = {0x00, 0x02};
    EXPECT_EQ(lfsr_digest8_reflect(next, 2, 0x31, 0xf4), (0xe8 ^ 0x31));
    EXPECT_EQ(lfsr_digest8_reflect(nullptr, 0, 0x31, 0xf4), 0);
}

TEST(UtilBits, ReversalAndParity)
{
    EXPECT_EQ(reverse8(0x01), 0x80);
    EXPECT_EQ(reverse8(0x35), 0xac);
    EXPECT_EQ(reverse32(0x00000001u), 0x80000000u);
    EXPECT_EQ(reverse32(0x12345678u), 0x1e6a2c48u);
    EXPECT_EQ(reflect4(0x12), 0x84);
    EXPECT_EQ(reflect4(0x3c), 0xc3);

    uint8_t bytes[] = {0x01, 0x35, 0x12};
    reflect_bytes(bytes, 2);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0xac);
    EXPECT_EQ(bytes[2], 0x12); // past num_bytes: untouched
    reflect_nibbles(bytes, 3);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x53);
    EXPECT_EQ(bytes[2], 0x84);

    struct parity_case {
        uint8_t byte;
        int want;
    };
    const parity_case cases[] = {{0x00, 0}, {0x07, 1}, {0x03, 0}, {0x80, 1}, {0xff, 0}, {0xfe, 1}, {0x11, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(parity8(c.byte), c.want);
    }
    const uint8_t msg[] = {0x07, 0x03, 0x80};
    EXPECT_EQ(parity_bytes(msg, 3), 0);
    EXPECT_EQ(parity_bytes(msg, 2), 1);
    EXPECT_EQ(parity_bytes(msg, 0), 0);
}

TEST(UtilBits, Sums)
{
    const uint8_t msg[] = {0xff, 0x12, 0x34, 0xff};
    EXPECT_EQ(xor_bytes(msg, 4), 0x26);
    EXPECT_EQ(xor_bytes(msg, 0), 0);
    EXPECT_EQ(add_bytes(msg, 4), 0x244); // not reduced to 8 bits
    EXPECT_EQ(add_bytes(msg, 0), 0);
    EXPECT_EQ(add_nibbles(msg, 4), 15 * 4 + 1 + 2 + 3 + 4);
    EXPECT_EQ(add_nibbles(msg, 0), 0);
}

// --- symbol extraction ---

// A bit row from "0"/"1" characters (other characters are ignored), sized
// exactly so that AddressSanitizer sees any read past it.
struct bit_row {
    std::vector<uint8_t> bytes;
    unsigned num_bits = 0;
};

bit_row row_of(const char *text)
{
    bit_row row;
    for (const char *c = text; *c; ++c) {
        if (*c != '0' && *c != '1') {
            continue;
        }
        if (row.num_bits % 8 == 0) {
            row.bytes.push_back(0);
        }
        if (*c == '1') {
            row.bytes.back() |= static_cast<uint8_t>(0x80 >> (row.num_bits % 8));
        }
        ++row.num_bits;
    }
    return row;
}

struct extract_case {
    const char *bits;
    unsigned offset, trim; // span: from offset to the end minus trim bits
    unsigned dst_len;
    std::vector<uint8_t> want;
};

void run_extract_cases(unsigned (*extract)(const uint8_t *, unsigned, unsigned, uint8_t *, unsigned),
        const std::vector<extract_case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " offset " + std::to_string(c.offset) + " trim " + std::to_string(c.trim)
                + " capacity " + std::to_string(c.dst_len));
        bit_row row = row_of(c.bits);
        std::vector<uint8_t> dst(c.dst_len + 1, 0xee); // one guard byte
        unsigned n = extract(row.bytes.data(), c.offset, row.num_bits - c.offset - c.trim, dst.data(), c.dst_len);
        ASSERT_EQ(n, c.want.size());
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + n), c.want);
        EXPECT_EQ(dst[c.dst_len], 0xee);
    }
}

TEST(UtilExtract, Nibbles4b1s)
{
    run_extract_cases(extract_nibbles_4b1s, {
        {"1010 1  0011 0", 0, 0, 4, {0x0a}}, // missing stop bit ends it
        {"1010 1  0011 1  1111 1", 0, 0, 4, {0x0a, 0x03, 0x0f}},
        {"1010 1  0011 1  1111 1", 0, 0, 2, {0x0a, 0x03}}, // output full
        {"1010 1  0011 1  1111 1", 0, 1, 4, {0x0a, 0x03}}, // last frame cut short
        {"11 0110 1  0001 1", 2, 0, 4, {0x06, 0x01}},
        {"0000 0", 0, 0, 4, {}},
        {"1111", 0, 0, 4, {}},
    });
}

TEST(UtilExtract, BytesUart)
{
    run_extract_cases(extract_bytes_uart, {
        {"0 10000000 1", 0, 0, 4, {0x01}}, // least significant bit first
        {"0 10000000 1  0 10101100 1", 0, 0, 4, {0x01, 0x35}},
        {"0 10000000 1  0 10101100 1", 0, 0, 1, {0x01}},      // output full
        {"0 10000000 1  0 10101100 1", 0, 1, 4, {0x01}},      // last frame cut short
        {"0 10000000 1  1 10101100 1", 0, 0, 4, {0x01}},      // bad start bit
        {"0 10000000 1  0 10101100 0", 0, 0, 4, {0x01}},      // bad stop bit
        {"111 0 11111111 1", 3, 0, 4, {0xff}},
        {"0 1000000", 0, 0, 4, {}},
    });
}

constexpr uint32_t symbol(uint32_t pattern, unsigned len)
{
    return pattern << (32 - len) | len;
}

TEST(UtilExtract, BitsSymbols)
{
    const uint32_t zero = symbol(0x4, 3); // 100
    const uint32_t one = symbol(0x6, 3);  // 110
    const uint32_t sync = symbol(0xf, 4); // 1111
    struct symbol_case {
        const char *bits;
        unsigned trim, dst_len;
        uint32_t sync;
        unsigned want_bits;
        std::vector<uint8_t> want;
    };
    const symbol_case cases[] = {
        {"1111 100 110 110 100 1", 0, 2, sync, 4, {0x60, 0x00}},
        {"100 1111 110 1111", 0, 2, sync, 2, {0x40, 0x00}},      // syncs anywhere are skipped
        {"1111 110", 0, 2, 0, 0, {0x00, 0x00}},                 // unused sync does not match
        {"110 110 100 101", 0, 2, sync, 3, {0xc0, 0x00}},       // unknown symbol ends it
        {"110 110 110 110 110 110 110 110 110 110", 0, 1, sync, 8, {0xff}}, // output full
        {"110 100 110", 1, 2, sync, 2, {0x80, 0x00}},           // last symbol cut short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " trim " + std::to_string(c.trim) + " capacity " + std::to_string(c.dst_len));
        bit_row row = row_of(c.bits);
        std::vector<uint8_t> dst(c.dst_len + 1, 0);
        dst[c.dst_len] = 0xee;
        unsigned n = extract_bits_symbols(row.bytes.data(), 0, row.num_bits - c.trim, zero, one, c.sync, dst.data(), c.dst_len);
        EXPECT_EQ(n, c.want_bits);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + c.dst_len), c.want);
        EXPECT_EQ(dst[c.dst_len], 0xee);
    }
}

} // namespace
