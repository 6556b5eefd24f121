// Bit reversal, framed-symbol extraction, CRCs, LFSR digests, parity and
// sums. Messages are a few dozen bytes at most, so everything runs bit by
// bit without tables, and nothing keeps state between calls.
#include "util.h"

namespace {

int message_bit(const uint8_t *message, unsigned long long pos)
{
    return (message[pos / 8] >> (7 - pos % 8)) & 1;
}

// Reads `count` bits (at most 8) starting at `pos`, first bit most significant.
uint8_t message_bits(const uint8_t *message, unsigned long long pos, unsigned count)
{
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = value << 1 | static_cast<unsigned>(message_bit(message, pos + i));
    }
    return static_cast<uint8_t>(value);
}

// A packed symbol: pattern bits from bit 31 downwards, length in the low 5
// bits. Matches only when the whole pattern lies before `end`, so the
// extraction never reads past the span it was given.
unsigned symbol_match(const uint8_t *message, unsigned long long pos, unsigned long long end, uint32_t symbol)
{
    unsigned len = symbol & 0x1f;
    if (len == 0 || len > end - pos) {
        return 0;
    }
    for (unsigned j = 0; j < len; ++j) {
        if (static_cast<uint32_t>(message_bit(message, pos + j)) != ((symbol >> (31 - j)) & 1)) {
            return 0;
        }
    }
    return len;
}

} // namespace

uint8_t reverse8(uint8_t x)
{
    x = static_cast<uint8_t>((x & 0xf0) >> 4 | (x & 0x0f) << 4);
    x = static_cast<uint8_t>((x & 0xcc) >> 2 | (x & 0x33) << 2);
    x = static_cast<uint8_t>((x & 0xaa) >> 1 | (x & 0x55) << 1);
    return x;
}

uint32_t reverse32(uint32_t x)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        out = out << 8 | reverse8(static_cast<uint8_t>(x >> (8 * i)));
    }
    return out;
}

void reflect_bytes(uint8_t message[], unsigned num_bytes)
{
    for (unsigned i = 0; i < num_bytes; ++i) {
        message[i] = reverse8(message[i]);
    }
}

uint8_t reflect4(uint8_t x)
{
    x = static_cast<uint8_t>((x & 0xcc) >> 2 | (x & 0x33) << 2);
    x = static_cast<uint8_t>((x & 0xaa) >> 1 | (x & 0x55) << 1);
    return x;
}

void reflect_nibbles(uint8_t message[], unsigned num_bytes)
{
    for (unsigned i = 0; i < num_bytes; ++i) {
        message[i] = reflect4(message[i]);
    }
}

unsigned extract_nibbles_4b1s(const uint8_t *message, unsigned offset_bits, unsigned num_bits, uint8_t *dst, unsigned dst_len)
{
    unsigned long long pos = offset_bits;
    unsigned long long end = pos + num_bits;
    unsigned count = 0;
    while (end - pos >= 5 && count < dst_len) {
        if (!message_bit(message, pos + 4)) {
            break; // missing stop bit ends the frame train
        }
        dst[count++] = message_bits(message, pos, 4);
        pos += 5;
    }
    return count;
}

unsigned extract_bytes_uart(const uint8_t *message, unsigned offset_bits, unsigned num_bits, uint8_t *dst, unsigned dst_len)
{
    unsigned long long pos = offset_bits;
    unsigned long long end = pos + num_bits;
    unsigned count = 0;
    while (end - pos >= 10 && count < dst_len) {
        if (message_bit(message, pos) != 0 || message_bit(message, pos + 9) != 1) {
            break; // framing error: start bit must be 0, stop bit 1
        }
        // 8N1 sends the least significant data bit first.
        dst[count++] = reverse8(message_bits(message, pos + 1, 8));
        pos += 10;
    }
    return count;
}

unsigned extract_bits_symbols(const uint8_t *message, unsigned offset_bits, unsigned num_bits,
        uint32_t zero, uint32_t one, uint32_t sync, uint8_t *dst, unsigned dst_len)
{
    unsigned long long pos = offset_bits;
    unsigned long long end = pos + num_bits;
    unsigned long long capacity = 8ull * dst_len;
    unsigned count = 0;
    while (pos < end && count < capacity) {
        unsigned len;
        if ((len = symbol_match(message, pos, end, sync)) != 0) {
            pos += len;
        } else if ((len = symbol_match(message, pos, end, zero)) != 0) {
            pos += len;
            ++count;
        } else if ((len = symbol_match(message, pos, end, one)) != 0) {
            pos += len;
            dst[count / 8] |= static_cast<uint8_t>(0x80 >> (count % 8));
            ++count;
        } else {
            break;
        }
    }
    return count;
}

// The 4- and 7-bit CRCs run on the 8-bit engine with register and
// polynomial aligned to the top of the byte.
uint8_t crc4(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init)
{
    return static_cast<uint8_t>(crc8(message, num_bytes, static_cast<uint8_t>(polynomial << 4), static_cast<uint8_t>(init << 4)) >> 4);
}

uint8_t crc7(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init)
{
    return static_cast<uint8_t>(crc8(message, num_bytes, static_cast<uint8_t>(polynomial << 1), static_cast<uint8_t>(init << 1)) >> 1);
}

uint8_t crc8(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init)
{
    uint8_t r = init;
    for (unsigned i = 0; i < num_bytes; ++i) {
        r ^= message[i];
        for (int b = 0; b < 8; ++b) {
            r = static_cast<uint8_t>(r & 0x80 ? (r << 1) ^ polynomial : r << 1);
        }
    }
    return r;
}

uint8_t crc8le(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init)
{
    uint8_t poly = reverse8(polynomial);
    uint8_t r = reverse8(init);
    for (unsigned i = 0; i < num_bytes; ++i) {
        r ^= message[i];
        for (int b = 0; b < 8; ++b) {
            r = static_cast<uint8_t>(r & 1 ? (r >> 1) ^ poly : r >> 1);
        }
    }
    return r;
}

uint16_t crc16lsb(const uint8_t message[], unsigned num_bytes, uint16_t polynomial, uint16_t init)
{
    // The polynomial comes in already reflected (0xa001, 0x8408, ...).
    uint16_t r = init;
    for (unsigned i = 0; i < num_bytes; ++i) {
        r ^= message[i];
        for (int b = 0; b < 8; ++b) {
            r = static_cast<uint16_t>(r & 1 ? (r >> 1) ^ polynomial : r >> 1);
        }
    }
    return r;
}

uint16_t crc16(const uint8_t message[], unsigned num_bytes, uint16_t polynomial, uint16_t init)
{
    uint16_t r = init;
    for (unsigned i = 0; i < num_bytes; ++i) {
        r ^= static_cast<uint16_t>(message[i] << 8);
        for (int b = 0; b < 8; ++b) {
            r = static_cast<uint16_t>(r & 0x8000 ? (r << 1) ^ polynomial : r << 1);
        }
    }
    return r;
}

// Each one bit of the message adds the current key; the key takes one
// Galois LFSR step per message bit, whatever the bit's value.
uint8_t lfsr_digest8(const uint8_t message[], unsigned num_bytes, uint8_t gen, uint8_t key)
{
    uint8_t sum = 0;
    for (unsigned k = 0; k < num_bytes; ++k) {
        for (int i = 7; i >= 0; --i) {
            if ((message[k] >> i) & 1) {
                sum ^= key;
            }
            key = static_cast<uint8_t>(key & 1 ? (key >> 1) ^ gen : key >> 1);
        }
    }
    return sum;
}

uint8_t lfsr_digest8_reflect(const uint8_t message[], int num_bytes, uint8_t gen, uint8_t key)
{
    uint8_t sum = 0;
    for (int k = num_bytes - 1; k >= 0; --k) {
        for (int i = 0; i < 8; ++i) {
            if ((message[k] >> i) & 1) {
                sum ^= key;
            }
            key = static_cast<uint8_t>(key & 0x80 ? (key << 1) ^ gen : key << 1);
        }
    }
    return sum;
}

uint16_t lfsr_digest16(const uint8_t message[], unsigned num_bytes, uint16_t gen, uint16_t key)
{
    uint16_t sum = 0;
    for (unsigned k = 0; k < num_bytes; ++k) {
        for (int i = 7; i >= 0; --i) {
            if ((message[k] >> i) & 1) {
                sum ^= key;
            }
            key = static_cast<uint16_t>(key & 1 ? (key >> 1) ^ gen : key >> 1);
        }
    }
    return sum;
}

int parity8(uint8_t byte)
{
    // Bit n of 0x6996 is the parity of the nibble n.
    unsigned nibble = (byte ^ (byte >> 4)) & 0x0f;
    return (0x6996 >> nibble) & 1;
}

int parity_bytes(const uint8_t message[], unsigned num_bytes)
{
    int result = 0;
    for (unsigned i = 0; i < num_bytes; ++i) {
        result ^= parity8(message[i]);
    }
    return result;
}

uint8_t xor_bytes(const uint8_t message[], unsigned num_bytes)
{
    uint8_t result = 0;
    for (unsigned i = 0; i < num_bytes; ++i) {
        result ^= message[i];
    }
    return result;
}

int add_bytes(const uint8_t message[], unsigned num_bytes)
{
    int result = 0;
    for (unsigned i = 0; i < num_bytes; ++i) {
        result += message[i];
    }
    return result;
}

int add_nibbles(const uint8_t message[], unsigned num_bytes)
{
    int result = 0;
    for (unsigned i = 0; i < num_bytes; ++i) {
        result += (message[i] >> 4) + (message[i] & 0x0f);
    }
    return result;
}
