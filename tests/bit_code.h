// Builds test codes ("{N}hex", as bitbuffer_parse reads them) from the bits
// a transmitter sends, for protocols whose rows are line-coded messages:
// Manchester and differential Manchester half-bits, inverted readings,
// asynchronous serial characters. Bits are strings of '0' and '1'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bit_code {

// The bits of hex digits, most significant first; `nbits` cuts the tail.
inline std::string hex_bits(const std::string &hex, size_t nbits = std::string::npos)
{
    std::string bits;
    for (char c : hex) {
        int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        for (int i = 3; i >= 0; --i)
            bits += (v >> i) & 1 ? '1' : '0';
    }
    return bits.substr(0, nbits);
}

inline std::string byte_bits(const std::vector<uint8_t> &bytes)
{
    std::string bits;
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i)
            bits += (b >> i) & 1 ? '1' : '0';
    return bits;
}

// 1 -> 01, 0 -> 10: the reading of the Manchester decoder.
inline std::string manchester(const std::string &bits)
{
    std::string half;
    for (char b : bits)
        half += b == '1' ? "01" : "10";
    return half;
}

// A level change at every bit boundary, a second one mid-bit for a 0;
// `prev` is the level before the first bit.
inline std::string differential_manchester(const std::string &bits, char prev)
{
    std::string half;
    for (char b : bits) {
        char first = prev == '1' ? '0' : '1';
        char second = b == '1' ? first : (first == '1' ? '0' : '1');
        half += first;
        half += second;
        prev = second;
    }
    return half;
}

inline std::string invert(std::string bits)
{
    for (char &b : bits)
        b = b == '1' ? '0' : '1';
    return bits;
}

// Start bit 0, eight data bits least significant first, stop bit 1.
inline std::string serial_chars(const std::vector<uint8_t> &chars)
{
    std::string bits;
    for (uint8_t c : chars) {
        bits += '0';
        for (int i = 0; i < 8; ++i)
            bits += (c >> i) & 1 ? '1' : '0';
        bits += '1';
    }
    return bits;
}

// `width` bits of `value`, most significant first; lsb_bits sends the least
// significant bit first.
inline std::string uint_bits(unsigned value, unsigned width)
{
    std::string bits;
    for (unsigned i = width; i-- > 0;)
        bits += (value >> i) & 1 ? '1' : '0';
    return bits;
}

inline std::string lsb_bits(unsigned value, unsigned width)
{
    std::string bits;
    for (unsigned i = 0; i < width; ++i)
        bits += (value >> i) & 1 ? '1' : '0';
    return bits;
}

// "{N}hex" of one row.
inline std::string code(const std::string &bits)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "{" + std::to_string(bits.size()) + "}";
    for (size_t i = 0; i < bits.size(); i += 4) {
        int v = 0;
        for (size_t j = 0; j < 4; ++j)
            v = v << 1 | (i + j < bits.size() && bits[i + j] == '1');
        out += digits[v];
    }
    return out;
}

} // namespace bit_code
