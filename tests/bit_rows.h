// Builds the rows of decoder tests bit by bit, so that a test states a
// message as its fields and line code rather than as opaque hex, and
// computes check values with reference implementations that share no code
// with the decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using byte_vector = std::vector<uint8_t>;

// A row of bits, rendered as a test code such as "{25}fb2dd58".
struct bit_row {
    std::vector<bool> bits;

    // The low `count` bits of `value`, most significant first; bits above
    // the 64 a value holds are zeros.
    bit_row &add(uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            bits.push_back(i < 64 && ((value >> i) & 1));
        return *this;
    }
    bit_row &add(const byte_vector &bytes)
    {
        for (uint8_t b : bytes)
            add(b, 8);
        return *this;
    }
    // Manchester pairs as the bit buffer's decoder reads them: a 1 is 01,
    // a 0 is 10.
    bit_row &add_manchester(const byte_vector &bytes, unsigned count = ~0u)
    {
        for (unsigned i = 0; i < bytes.size() * 8 && i < count; ++i) {
            bool bit = (bytes[i / 8] >> (7 - i % 8)) & 1;
            bits.push_back(!bit);
            bits.push_back(bit);
        }
        return *this;
    }
    bit_row &invert()
    {
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = !bits[i];
        return *this;
    }
    // The bits packed into bytes, the last one padded with zeros.
    byte_vector bytes() const
    {
        byte_vector out((bits.size() + 7) / 8);
        for (size_t i = 0; i < bits.size(); ++i)
            out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
        return out;
    }
    std::string code() const
    {
        static const char digits[] = "0123456789abcdef";
        std::string out = "{" + std::to_string(bits.size()) + "}";
        for (size_t i = 0; i < bits.size(); i += 4) {
            unsigned nibble = 0;
            for (size_t j = i; j < i + 4; ++j)
                nibble = (nibble << 1) | (j < bits.size() && bits[j]);
            out += digits[nibble];
        }
        return out;
    }
};

inline std::string bytes_code(const byte_vector &bytes)
{
    return bit_row{}.add(bytes).code();
}

inline std::string hex_lower(const byte_vector &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// CRC-16 without reflection, one message bit at a time through the
// feedback register.
inline uint16_t crc16_reference(const byte_vector &bytes, uint16_t poly, uint16_t init)
{
    uint16_t crc = init;
    for (uint8_t byte : bytes) {
        for (int i = 7; i >= 0; --i) {
            bool feedback = ((crc >> 15) ^ (byte >> i)) & 1;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback)
                crc ^= poly;
        }
    }
    return crc;
}

// Reflected CRC-8 (least significant bit first), one bit at a time.
inline uint8_t crc8_reflected_reference(const byte_vector &bytes, uint8_t poly, uint8_t init)
{
    uint8_t rpoly = 0;
    for (int i = 0; i < 8; ++i)
        rpoly |= ((poly >> i) & 1) << (7 - i);
    uint8_t crc = init;
    for (uint8_t byte : bytes) {
        for (int i = 0; i < 8; ++i) {
            bool feedback = (crc ^ (byte >> i)) & 1;
            crc >>= 1;
            if (feedback)
                crc ^= rpoly;
        }
    }
    return crc;
}

// Appends a 16-bit value high byte first.
inline byte_vector &append_be16(byte_vector &bytes, unsigned value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}
