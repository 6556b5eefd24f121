// Fixed-size container of up to 50 rows of bits, most significant bit first.
// A value type with no heap parts: slicers and decoders keep it on the stack.
#pragma once

#include <cstdint>

constexpr unsigned BITBUFFER_MAX_ROWS = 50;
constexpr unsigned BITBUFFER_ROW_BYTES = 128;
constexpr unsigned BITBUFFER_ROW_BITS = BITBUFFER_ROW_BYTES * 8;
constexpr unsigned BITBUFFER_MAX_BITS = BITBUFFER_MAX_ROWS * BITBUFFER_ROW_BITS;
constexpr unsigned BITBUFFER_STORAGE_BYTES = BITBUFFER_MAX_ROWS * BITBUFFER_ROW_BYTES;

using bitrow_t = uint8_t[BITBUFFER_ROW_BYTES];

struct bitbuffer {
    uint16_t num_rows;
    uint16_t slots_used;
    uint16_t bits_per_row[BITBUFFER_MAX_ROWS];
    uint16_t sync_counts[BITBUFFER_MAX_ROWS];
    bitrow_t row_data[BITBUFFER_MAX_ROWS]; // contiguous: a long row runs on into the next slots
};

void bitbuffer_clear(bitbuffer *bits);
void bitbuffer_add_bit(bitbuffer *bits, int bit);
void bitbuffer_add_row(bitbuffer *bits);
void bitbuffer_add_sync(bitbuffer *bits);
void bitbuffer_invert(bitbuffer *bits);
void bitbuffer_nrzs_decode(bitbuffer *bits);
void bitbuffer_nrzm_decode(bitbuffer *bits);

// Bit `pos` of a row; bits beyond the storage read as 0.
int bitrow_get_bit(const uint8_t *bitrow, unsigned bit_idx);
int bitbuffer_get_bit(const bitbuffer *bits, unsigned row, unsigned pos);

// Copies `len` bits from bit `pos` of `row` into `out`, MSB first. Reads stay
// inside the buffer's storage; bits beyond it read as 0.
void bitbuffer_extract_bytes(const bitbuffer *bits, unsigned row, unsigned pos, uint8_t *out, unsigned len);

unsigned bitbuffer_search(const bitbuffer *bits, unsigned row, unsigned start, const uint8_t *pattern, unsigned pattern_bits);
unsigned bitbuffer_manchester_decode(const bitbuffer *in, unsigned row, unsigned start, bitbuffer *out, unsigned max);
unsigned bitbuffer_differential_manchester_decode(const bitbuffer *in, unsigned row, unsigned start, bitbuffer *out, unsigned max);

int bitbuffer_compare_rows(const bitbuffer *bits, unsigned row_a, unsigned row_b, unsigned max_bits);
unsigned bitbuffer_count_repeats(const bitbuffer *bits, unsigned row, unsigned max_bits);
int bitbuffer_find_repeated_row(const bitbuffer *bits, unsigned min_repeats, unsigned min_bits);
int bitbuffer_find_repeated_prefix(const bitbuffer *bits, unsigned min_repeats, unsigned min_bits);

// Clears the buffer and fills it from a test code such as "{25}fb2dd58".
void bitbuffer_parse(bitbuffer *bits, const char *code);

void bitbuffer_print(const bitbuffer *bits);
void bitbuffer_debug(const bitbuffer *bits);
void bitrow_print(const uint8_t *bitrow, unsigned bit_len);
void bitrow_debug(const uint8_t *bitrow, unsigned bit_len);
int bitrow_snprint(const uint8_t *bitrow, unsigned bit_len, char *str, unsigned size);
