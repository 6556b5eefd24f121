// Rows of sliced bits, most significant bit first. The row slots form one
// contiguous byte array, so a long row simply runs on into the slots after
// it; every access is bounded by the end of that array, whatever indices or
// bit counts a caller hands in.
#include "bitbuffer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

uint8_t *storage(bitbuffer *bits)
{
    return reinterpret_cast<uint8_t *>(bits->row_data);
}

const uint8_t *storage(const bitbuffer *bits)
{
    return reinterpret_cast<const uint8_t *>(bits->row_data);
}

// Byte `idx` of the whole storage, 0 past its end.
uint8_t storage_byte(const bitbuffer *bits, size_t idx)
{
    return idx < BITBUFFER_STORAGE_BYTES ? storage(bits)[idx] : 0;
}

size_t row_offset(unsigned row)
{
    return static_cast<size_t>(row) * BITBUFFER_ROW_BYTES;
}

// Most bits row `row` can address before running off the storage.
unsigned row_capacity(unsigned row)
{
    return row < BITBUFFER_MAX_ROWS ? (BITBUFFER_MAX_ROWS - row) * BITBUFFER_ROW_BITS : 0;
}

// A row's bit count, cut to what its storage can hold: decoders may set
// bits_per_row themselves, and a bad count must not walk off the buffer.
unsigned row_bits(const bitbuffer *bits, unsigned row)
{
    if (row >= BITBUFFER_MAX_ROWS) {
        return 0;
    }
    unsigned len = bits->bits_per_row[row];
    unsigned cap = row_capacity(row);
    return len < cap ? len : cap;
}

void set_bit(bitbuffer *bits, unsigned row, unsigned pos, int bit)
{
    size_t idx = row_offset(row) + pos / 8;
    if (idx >= BITBUFFER_STORAGE_BYTES) {
        return;
    }
    uint8_t mask = static_cast<uint8_t>(0x80 >> (pos % 8));
    if (bit) {
        storage(bits)[idx] |= mask;
    } else {
        storage(bits)[idx] &= static_cast<uint8_t>(~mask);
    }
}

// Zeroes bits [from, to) of a row, keeping the invariant that nothing but
// zeros lies past a row's length.
void clear_bits(bitbuffer *bits, unsigned row, unsigned from, unsigned to)
{
    unsigned cap = row_capacity(row);
    if (to > cap) {
        to = cap;
    }
    if (from >= to) {
        return;
    }
    uint8_t *base = storage(bits) + row_offset(row);
    if (from % 8) {
        unsigned byte_end = (from / 8 + 1) * 8;
        if (byte_end > to) {
            for (unsigned i = from; i < to; ++i) {
                set_bit(bits, row, i, 0);
            }
            return;
        }
        base[from / 8] &= static_cast<uint8_t>(0xff << (8 - from % 8));
        from = byte_end;
    }
    unsigned full_end = to / 8;
    if (from / 8 < full_end) {
        memset(base + from / 8, 0, full_end - from / 8);
    }
    if (to % 8) {
        base[to / 8] &= static_cast<uint8_t>(0xff >> (to % 8));
    }
}

// Clears what the last row holds beyond its length within its last byte.
void clear_tail(bitbuffer *bits, unsigned row, unsigned len)
{
    if (len % 8) {
        storage(bits)[row_offset(row) + len / 8] &= static_cast<uint8_t>(0xff << (8 - len % 8));
    }
}

// The no-free-slot case: the last row is reused from the start. Its old
// bytes are wiped, because appending only ORs bits in and would otherwise
// mix the old content into the new.
void empty_last_row(bitbuffer *bits)
{
    unsigned r = bits->num_rows - 1u;
    clear_bits(bits, r, 0, row_bits(bits, r));
    bits->bits_per_row[r] = 0;
}

// Applies a test code's width to the last row: truncates (clearing what is
// cut off) or extends with zero bits.
void bitbuffer_set_width(bitbuffer *bits, unsigned width)
{
    if (bits->num_rows == 0) {
        bits->num_rows = 1;
        bits->slots_used = 1;
    }
    unsigned r = bits->num_rows - 1u;
    unsigned cap = row_capacity(r);
    if (width > cap) {
        width = cap;
    }
    unsigned old = row_bits(bits, r);
    if (old > width) {
        clear_bits(bits, r, width, old);
    }
    bits->bits_per_row[r] = static_cast<uint16_t>(width);
    bits->slots_used = static_cast<uint16_t>(bits->num_rows + (width ? (width - 1) / BITBUFFER_ROW_BITS : 0));
}

void print_bitrow(const uint8_t *bitrow, unsigned bit_len, unsigned indent, int always_bits)
{
    unsigned num_bytes = (bit_len + 7) / 8;
    fprintf(stderr, "{%2u} ", bit_len);
    for (unsigned i = 0; i < num_bytes; ++i) {
        fprintf(stderr, "%02x ", bitrow[i]);
    }
    if (bit_len <= 50 || always_bits) {
        int pad = static_cast<int>(indent) - static_cast<int>(num_bytes * 3);
        fprintf(stderr, "%-*s: ", pad > 0 ? pad : 0, "");
        for (unsigned i = 0; i < bit_len; ++i) {
            fputc(bitrow_get_bit(bitrow, i) ? '1' : '0', stderr);
            if (i % 8 == 7) {
                fputc(' ', stderr);
            }
        }
    }
    fprintf(stderr, "\n");
}

void print_bitbuffer(const bitbuffer *bits, int always_bits)
{
    fprintf(stderr, "bitbuffer:: Number of rows: %u \n", static_cast<unsigned>(bits->num_rows));

    // Line the ":" columns up behind the longest row's bytes.
    unsigned indent = 10;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        unsigned width = (row_bits(bits, r) + 7) / 8 * 3;
        if (width > indent) {
            indent = width;
        }
    }
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        fprintf(stderr, "[%02u] ", r);
        print_bitrow(storage(bits) + row_offset(r), row_bits(bits, r), indent, always_bits);
    }
    if (bits->num_rows == BITBUFFER_MAX_ROWS) {
        fprintf(stderr, "... Maximum number of rows reached. Message is likely truncated.\n");
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads an unsigned number in decimal, 0x-hex or 0-octal notation, with no
// sign and no leading blanks. The value saturates just above the largest
// width, so any digit string stays a defined, clampable number.
unsigned parse_width(const char *p, const char **end)
{
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    unsigned value = 0;
    for (;; ++p) {
        int d = hex_value(*p);
        if (d < 0 || static_cast<unsigned>(d) >= base) {
            break;
        }
        value = value * base + static_cast<unsigned>(d);
        if (value > BITBUFFER_MAX_BITS) {
            value = BITBUFFER_MAX_BITS + 1;
        }
    }
    *end = p;
    return value;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void bitbuffer_clear(bitbuffer *bits)
{
    memset(bits, 0, sizeof(*bits));
}

void bitbuffer_add_bit(bitbuffer *bits, int bit)
{
    if (bits->num_rows == 0) {
        bits->num_rows = 1;
        bits->slots_used = 1;
    }
    unsigned r = bits->num_rows - 1u;
    unsigned n = bits->bits_per_row[r];
    if (n >= row_capacity(r)) {
        return;
    }
    if (n != 0 && n % BITBUFFER_ROW_BITS == 0) {
        // The row runs on into the next slot.
        if (bits->slots_used >= BITBUFFER_MAX_ROWS) {
            return;
        }
        if (bits->slots_used == BITBUFFER_MAX_ROWS - 1) {
            fprintf(stderr, "%s: Warning: row count limit (%d rows) reached\n", "bitbuffer_add_bit", BITBUFFER_MAX_ROWS);
        }
        bits->slots_used++;
    }
    if (bit) {
        storage(bits)[row_offset(r) + n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
    }
    bits->bits_per_row[r] = static_cast<uint16_t>(n + 1);
}

void bitbuffer_add_row(bitbuffer *bits)
{
    if (bits->num_rows == 0) {
        // An empty row 0 precedes the new row, as a gap before any bit does.
        bits->num_rows = 2;
        bits->slots_used = 2;
    } else if (bits->slots_used < BITBUFFER_MAX_ROWS) {
        bits->slots_used++;
        bits->num_rows = bits->slots_used;
    } else {
        empty_last_row(bits);
    }
}

void bitbuffer_add_sync(bitbuffer *bits)
{
    if (bits->num_rows == 0) {
        bits->num_rows = 1;
        bits->slots_used = 1;
    } else if (bits->bits_per_row[bits->num_rows - 1] != 0) {
        bitbuffer_add_row(bits);
    }
    bits->sync_counts[bits->num_rows - 1]++;
}

void bitbuffer_invert(bitbuffer *bits)
{
    uint8_t *s = storage(bits);
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        unsigned len = row_bits(bits, r);
        if (len == 0) {
            continue;
        }
        uint8_t *row = s + row_offset(r);
        for (unsigned i = 0; i <= (len - 1) / 8; ++i) {
            row[i] = static_cast<uint8_t>(~row[i]);
        }
        clear_tail(bits, r, len);
    }
}

namespace {
void nrz_decode(bitbuffer *bits, bool mark)
{
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        unsigned len = row_bits(bits, r);
        int prev = 0;
        for (unsigned i = 0; i < len; ++i) {
            int cur = bitbuffer_get_bit(bits, r, i);
            // NRZ-M: a change is a 1. NRZ-S: no change is a 1.
            set_bit(bits, r, i, mark ? cur != prev : cur == prev);
            prev = cur;
        }
        clear_tail(bits, r, len);
    }
}
} // namespace

void bitbuffer_nrzs_decode(bitbuffer *bits)
{
    nrz_decode(bits, false);
}

void bitbuffer_nrzm_decode(bitbuffer *bits)
{
    nrz_decode(bits, true);
}

int bitrow_get_bit(const uint8_t *bitrow, unsigned bit_idx)
{
    // A pointer alone does not tell where its storage ends; no row is longer
    // than the whole buffer, so that is the limit enforced here.
    if (bit_idx >= BITBUFFER_MAX_BITS) {
        return 0;
    }
    return (bitrow[bit_idx / 8] >> (7 - bit_idx % 8)) & 1;
}

int bitbuffer_get_bit(const bitbuffer *bits, unsigned row, unsigned pos)
{
    return (storage_byte(bits, row_offset(row) + pos / 8) >> (7 - pos % 8)) & 1;
}

void bitbuffer_extract_bytes(const bitbuffer *bits, unsigned row, unsigned pos, uint8_t *out, unsigned len)
{
    if (len == 0) {
        return;
    }
    size_t base = row_offset(row) + pos / 8;
    unsigned shift = pos % 8;
    unsigned num_bytes = (len + 7) / 8;
    if (shift == 0) {
        for (unsigned i = 0; i < num_bytes; ++i) {
            out[i] = storage_byte(bits, base + i);
        }
    } else {
        for (unsigned i = 0; i < num_bytes; ++i) {
            out[i] = static_cast<uint8_t>(storage_byte(bits, base + i) << shift
                    | storage_byte(bits, base + i + 1) >> (8 - shift));
        }
    }
    if (len % 8) {
        out[num_bytes - 1] &= static_cast<uint8_t>(0xff << (8 - len % 8));
    }
}

unsigned bitbuffer_search(const bitbuffer *bits, unsigned row, unsigned start, const uint8_t *pattern, unsigned pattern_bits)
{
    unsigned len = row_bits(bits, row);
    if (pattern_bits == 0) {
        return len;
    }
    for (unsigned p = start; p < len; ++p) {
        unsigned j = 0;
        for (; j < pattern_bits; ++j) {
            if (p + j >= len) {
                return len; // a match has to end inside the row
            }
            if (bitbuffer_get_bit(bits, row, p + j) != bitrow_get_bit(pattern, j)) {
                break;
            }
        }
        if (j == pattern_bits) {
            return p;
        }
    }
    return len;
}

namespace {
// Where half-bit decoding must stop: the row's end, or earlier when only
// `max` output bits (2 x max half-bits) are wanted.
unsigned decode_end(const bitbuffer *in, unsigned row, unsigned start, unsigned max)
{
    unsigned end = row_bits(in, row);
    if (max != 0 && static_cast<unsigned long long>(start) + 2ull * max < end) {
        end = start + 2 * max;
    }
    return end;
}
} // namespace

unsigned bitbuffer_manchester_decode(const bitbuffer *in, unsigned row, unsigned start, bitbuffer *out, unsigned max)
{
    unsigned end = decode_end(in, row, start, max);
    unsigned p = start;
    while (p < end) {
        int first = bitbuffer_get_bit(in, row, p);
        int second = bitbuffer_get_bit(in, row, p + 1);
        if (first == second) {
            return p + 2; // no mid-bit transition: not Manchester any more
        }
        bitbuffer_add_bit(out, second);
        p += 2;
    }
    return p;
}

unsigned bitbuffer_differential_manchester_decode(const bitbuffer *in, unsigned row, unsigned start, bitbuffer *out, unsigned max)
{
    unsigned end = decode_end(in, row, start, max);
    unsigned p = start;
    int prev = 0;

    // Alignment: a run of alternating half-bits could be either phase, so
    // it counts as zeros until two equal half-bits pin the bit boundary.
    for (;;) {
        if (p >= end) {
            return p;
        }
        int x = bitbuffer_get_bit(in, row, p);
        int y = bitbuffer_get_bit(in, row, p + 1);
        int z = bitbuffer_get_bit(in, row, p + 2);
        if (x == y) {
            prev = !x;
            break;
        }
        if (y == z) {
            if (p + 1 >= end) {
                return p + 1;
            }
            prev = x;
            p += 1;
            break;
        }
        bitbuffer_add_bit(out, 0);
        p += 2;
    }

    // Data: every bit boundary has a transition; a mid-bit transition is 0.
    while (p < end) {
        int u = bitbuffer_get_bit(in, row, p);
        if (u == prev) {
            return p + 1;
        }
        int v = bitbuffer_get_bit(in, row, p + 1);
        bitbuffer_add_bit(out, u == v);
        prev = v;
        p += 2;
    }
    return p;
}

int bitbuffer_compare_rows(const bitbuffer *bits, unsigned row_a, unsigned row_b, unsigned max_bits)
{
    unsigned len_a = row_bits(bits, row_a);
    unsigned len_b = row_bits(bits, row_b);
    const uint8_t *a = storage(bits) + row_offset(row_a < BITBUFFER_MAX_ROWS ? row_a : 0);
    const uint8_t *b = storage(bits) + row_offset(row_b < BITBUFFER_MAX_ROWS ? row_b : 0);

    if (max_bits != 0 && len_a >= max_bits && len_b >= max_bits) {
        unsigned whole = max_bits / 8;
        if (memcmp(a, b, whole) != 0) {
            return 0;
        }
        unsigned rest = max_bits % 8;
        if (rest == 0) {
            return 1;
        }
        uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
        return (a[whole] & mask) == (b[whole] & mask);
    }
    return len_a == len_b && memcmp(a, b, (len_a + 7) / 8) == 0;
}

unsigned bitbuffer_count_repeats(const bitbuffer *bits, unsigned row, unsigned max_bits)
{
    unsigned count = 0;
    for (unsigned i = 0; i < bits->num_rows && i < BITBUFFER_MAX_ROWS; ++i) {
        if (bitbuffer_compare_rows(bits, row, i, max_bits)) {
            ++count;
        }
    }
    return count;
}

int bitbuffer_find_repeated_row(const bitbuffer *bits, unsigned min_repeats, unsigned min_bits)
{
    for (unsigned i = 0; i < bits->num_rows && i < BITBUFFER_MAX_ROWS; ++i) {
        if (row_bits(bits, i) < min_bits) {
            continue;
        }
        if (bitbuffer_count_repeats(bits, i, 0) >= min_repeats) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int bitbuffer_find_repeated_prefix(const bitbuffer *bits, unsigned min_repeats, unsigned min_bits)
{
    for (unsigned i = 0; i < bits->num_rows && i < BITBUFFER_MAX_ROWS; ++i) {
        if (row_bits(bits, i) < min_bits) {
            continue;
        }
        if (bitbuffer_count_repeats(bits, i, min_bits) >= min_repeats) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void bitbuffer_parse(bitbuffer *bits, const char *code)
{
    bitbuffer_clear(bits);
    if (!code) {
        return;
    }

    long width = -1; // pending "{n}" width, applied when its row is complete
    const char *c = code;
    while (*c) {
        if (is_blank(*c)) {
            ++c;
        } else if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) {
            c += 2;
        } else if (hex_value(*c) >= 0) {
            int value = hex_value(*c);
            for (int shift = 3; shift >= 0; --shift) {
                bitbuffer_add_bit(bits, (value >> shift) & 1);
            }
            ++c;
        } else if (*c == '{') {
            if (width >= 0) {
                bitbuffer_set_width(bits, static_cast<unsigned>(width));
            }
            if (bits->num_rows > 0) {
                bitbuffer_add_row(bits);
            }
            const char *p;
            unsigned w = parse_width(c + 1, &p);
            width = w > BITBUFFER_MAX_BITS ? BITBUFFER_MAX_BITS : w;
            while (is_blank(*p)) {
                ++p;
            }
            if (*p == '}') {
                c = p + 1;
            } else {
                fprintf(stderr, "Bad length indication: %.10s\n", c);
                c = *p ? p + 1 : p;
            }
        } else if (*c == '/') {
            if (width >= 0) {
                bitbuffer_set_width(bits, static_cast<unsigned>(width));
                width = -1;
            }
            bitbuffer_add_row(bits);
            ++c;
        } else {
            // Stray characters carry no bits; say so rather than guess.
            unsigned char u = static_cast<unsigned char>(*c);
            if (isprint(u)) {
                fprintf(stderr, "bitbuffer_parse: skipping invalid character '%c' (0x%02x)\n", u, u);
            } else {
                fprintf(stderr, "bitbuffer_parse: skipping invalid character 0x%02x\n", u);
            }
            ++c;
        }
    }
    if (width >= 0) {
        bitbuffer_set_width(bits, static_cast<unsigned>(width));
    }
}

void bitbuffer_print(const bitbuffer *bits)
{
    print_bitbuffer(bits, 0);
}

void bitbuffer_debug(const bitbuffer *bits)
{
    print_bitbuffer(bits, 1);
}

void bitrow_print(const uint8_t *bitrow, unsigned bit_len)
{
    print_bitrow(bitrow, bit_len, 0, 0);
}

void bitrow_debug(const uint8_t *bitrow, unsigned bit_len)
{
    print_bitrow(bitrow, bit_len, 0, 1);
}

int bitrow_snprint(const uint8_t *bitrow, unsigned bit_len, char *str, unsigned size)
{
    if (size == 0) {
        return 0;
    }
    str[0] = '\0';
    unsigned num_bytes = (bit_len + 7) / 8;
    unsigned len = 0;
    for (unsigned i = 0; i < num_bytes && len < size; ++i) {
        len += static_cast<unsigned>(snprintf(str + len, size - len, "%02x", bitrow[i]));
    }
    return static_cast<int>(len);
}
