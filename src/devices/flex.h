// The flexible general-purpose decoder: a decoder instance described on the
// command line ("-X n=doorbell,m=OOK_PWM,s=400,l=800,r=7000,...") by a line
// code with its timings, filters and transformations of the sliced rows, and
// named fields ("getters") to pick out of the bits.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"

constexpr unsigned FLEX_MAX_GETTERS = 8;
constexpr unsigned FLEX_MAP_ENTRIES = 16;
constexpr unsigned FLEX_PATTERN_BYTES = 128;
constexpr unsigned FLEX_PATTERN_BITS = FLEX_PATTERN_BYTES * 8;
constexpr unsigned FLEX_MAX_FIELDS = 16;
// A getter's value is one 32-bit integer.
constexpr unsigned FLEX_GETTER_MAX_BITS = 32;

struct flex_map {
    int key;
    const char *value; // null ends the map
};

struct flex_field {
    int first_bit;
    unsigned mask_bits; // 0 ends the getter list
    uint32_t mask_value;
    const char *name;
    flex_map value_map[FLEX_MAP_ENTRIES];
    const char *value_format; // printf format for the integer value, or null
};

// The parameters of one flexible decoder. The record and every text it (and
// its decoder's name and field list) points to are one heap block, so the
// instance releases it as its instance_ctx.
struct flex_spec {
    const char *name;
    uint32_t rows_min, rows_max;       // max 0: no limit
    uint32_t bits_min, bits_max;       // max 0: no limit
    uint32_t repeats_min, repeats_max; // only the minimum is used
    int invert;
    int reflect;
    int unique;
    int countonly;
    uint32_t match_length;
    uint8_t match_pattern[FLEX_PATTERN_BYTES];
    uint32_t preamble_length;
    uint8_t preamble_pattern[FLEX_PATTERN_BYTES];
    uint32_t symbol_zero, symbol_one, symbol_sync; // packed symbols, 0 when not set
    flex_field getters[FLEX_MAX_GETTERS];
    int decode_uart;
    int decode_dm;
    const char *fields[FLEX_MAX_FIELDS];
};

enum flex_parse_result {
    FLEX_PARSE_OK = 0,
    FLEX_PARSE_BAD_SPEC = 1, // reported on the error stream given
    FLEX_PARSE_NO_MEMORY = 2, // low-memory warning printed
};

// Reads a specification into `decoder`: name, line code, timings, priority,
// decode function, field list and a new parameter block as instance_ctx.
// A bad specification is reported on `err` ("Bad flex spec, ...") and leaves
// `decoder` as it was. Never ends the process, except when the working copy
// of the text cannot be allocated.
flex_parse_result flex_parse_spec(const char *spec, r_decoder *decoder, FILE *err);

// The -X entry: prints the help and exits 0 for no, an empty, "?" or any start
// of "help" as specification; prints the error and exits 1 for a bad one;
// returns null after an allocation failure. The caller owns the returned
// definition record; its instance_ctx goes to whichever instance is made
// from it.
r_decoder *flex_create_device(const char *spec);

int flex_callback(r_decoder *decoder, bitbuffer *bits);

// Appends the getter values of one row to `record` (which may be null) and
// returns the record's head; bits past `row_bits` read as 0. Null when an
// allocation failed (the record is then released).
data_record *render_getters(data_record *record, const uint8_t *row_bytes, unsigned row_bits, const flex_spec *params);

// Bit patterns for the specification parser, from test-code text such as
// "{24}0xa9878c". `out` receives (bits + 7) / 8 bytes, at most
// FLEX_PATTERN_BYTES. Both report a bad pattern on `err` and return false.
bool parse_bits(const char *text, uint8_t *out, unsigned *bit_count, FILE *err);
// Packed symbol: pattern bits from bit 31 down, the length in the low 5 bits.
bool parse_symbol(const char *text, uint32_t *symbol, FILE *err);
