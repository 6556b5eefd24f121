// Helpers for decode functions: hand records on to the output path, and log
// messages and bit dumps as records, filtered by the decoder's own verbosity.
#include "decoder_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"

namespace {
// Low-memory diagnostics name fixed line numbers: users and scripts match
// these texts, so they must not move when this file is edited.
constexpr int LINE_CREATE_DEVICE_MALLOC = 23;
constexpr int LINE_CODE_MALLOC = 62;
constexpr int LINE_BITS_MALLOC = 76;

// Formatted log messages are cut to 59 characters.
constexpr size_t LOG_MSG_SIZE = 60;

// Decoder levels 0 to 3 travel as log levels 4 to 7.
constexpr int LOG_LEVEL_OFFSET = 4;

// Levels of 0 and below pass whatever the verbosity. With verbose at 1, levels 0 and 1 pass and
// level 2 is dropped.
bool decoder_wants(const r_decoder *decoder, int level)
{
    return level <= 0 || decoder->verbose >= level;
}

// Uses up the record on both paths: the callback takes it over, or it is freed here when there is
// none. Callers must not touch it afterwards.
void emit_log(r_decoder *decoder, int level, data_record *data)
{
    if (decoder->log_cb) {
        decoder->log_cb(decoder, level + LOG_LEVEL_OFFSET, data);
    } else {
        data_free(data);
    }
}

// The stored level is the shifted one, so decoder level 1 is recorded as 5, the same number
// emit_log passes to the callback. The result can be null, which callers check before they append
// or emit.
data_record *make_log_record(int level, const char *func, const char *msg)
{
    return data_make(
            "src", "", VT_STRING, func,
            "lvl", "", VT_INT, level + LOG_LEVEL_OFFSET,
            "msg", "", VT_STRING, msg,
            nullptr);
}

// Bits count from the most significant end of each byte: index 10 is in byte 1, shifted right by
// 5.
int bitrow_bit(const uint8_t *bitrow, unsigned idx)
{
    return (bitrow[idx / 8] >> (7 - idx % 8)) & 1;
}
} // namespace

// The copy is shallow: name, fields and instance_ctx point to the same objects as in the template.
// A null template gives a zeroed decoder, and the result is null when memory runs out.
r_decoder *create_device(const r_decoder *dev_template)
{
    r_decoder *r_dev = static_cast<r_decoder *>(malloc(sizeof(r_decoder)));
    if (!r_dev) {
        low_memory_warning("malloc()", "create_device", __FILE__, LINE_CREATE_DEVICE_MALLOC);
        return nullptr;
    }
    if (dev_template) {
        *r_dev = *dev_template;
    } else {
        *r_dev = r_decoder{};
    }
    return r_dev;
}

void decoder_output_data(r_decoder *decoder, data_record *data)
{
    if (decoder->data_cb) {
        decoder->data_cb(decoder, data);
    } else {
        data_free(data);
    }
}

void decoder_log(r_decoder *decoder, int level, const char *func, const char *msg)
{
    if (!decoder_wants(decoder, level)) {
        return;
    }
    data_record *data = make_log_record(level, func, msg);
    if (data) {
        emit_log(decoder, level, data);
    }
}

void decoder_logf(r_decoder *decoder, int level, const char *func, const char *format, ...)
{
    // decoder_log repeats this test; doing it here first spares the formatting of messages that
    // would be dropped.
    if (!decoder_wants(decoder, level)) {
        return;
    }
    char msg[LOG_MSG_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    decoder_log(decoder, level, func, msg);
}

void decoder_log_bitbuffer(r_decoder *decoder, int level, const char *func, const bitbuffer *bits, const char *msg)
{
    if (!decoder_wants(decoder, level)) {
        return;
    }
    // The pointer arrays below have BITBUFFER_MAX_ROWS slots, so a larger row count must be cut
    // before the loops run.
    unsigned num_rows = bits->num_rows < BITBUFFER_MAX_ROWS ? bits->num_rows : BITBUFFER_MAX_ROWS;

    data_record *data = make_log_record(level, func, msg);
    // Stop here, because data_append accepts a null list and would start a record that lacks src,
    // lvl and msg.
    if (!data) {
        return;
    }
    char *row_codes[BITBUFFER_MAX_ROWS];
    for (unsigned i = 0; i < num_rows; ++i) {
        row_codes[i] = bitrow_asprint_code(bits->row_data[i], bits->bits_per_row[i]);
    }
    data = data_append(data,
            "num_rows", "", VT_INT, static_cast<int>(num_rows),
            "codes", "", VT_ARRAY, data_array(static_cast<int>(num_rows), VT_STRING, row_codes),
            nullptr);
    // The array holds its own copies of the strings, so these are freed whether or not the append
    // succeeded.
    for (unsigned i = 0; i < num_rows; ++i) {
        free(row_codes[i]);
    }

    // A failed append has already released the whole chain and returned null. Without the null
    // test, the next append would start a new record holding only the bits.
    if (data && decoder->verbose_bits) {
        char *row_bits[BITBUFFER_MAX_ROWS];
        for (unsigned i = 0; i < num_rows; ++i) {
            row_bits[i] = bitrow_asprint_bits(bits->row_data[i], bits->bits_per_row[i]);
        }
        data = data_append(data,
                "bits", "", VT_ARRAY, data_array(static_cast<int>(num_rows), VT_STRING, row_bits),
                nullptr);
        for (unsigned i = 0; i < num_rows; ++i) {
            free(row_bits[i]);
        }
    }
    if (data) {
        emit_log(decoder, level, data);
    }
}

void decoder_logf_bitbuffer(r_decoder *decoder, int level, const char *func, const bitbuffer *bits, const char *format, ...)
{
    if (!decoder_wants(decoder, level)) {
        return;
    }
    char msg[LOG_MSG_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    decoder_log_bitbuffer(decoder, level, func, bits, msg);
}

// Same steps as decoder_log_bitbuffer for a single row, so codes and bits are plain strings here,
// not arrays, and there is no num_rows.
void decoder_log_bitrow(r_decoder *decoder, int level, const char *func, const uint8_t *bitrow, unsigned bit_len, const char *msg)
{
    if (!decoder_wants(decoder, level)) {
        return;
    }
    data_record *data = make_log_record(level, func, msg);
    if (!data) {
        return;
    }
    char *row_code = bitrow_asprint_code(bitrow, bit_len);
    data = data_append(data, "codes", "", VT_STRING, row_code, nullptr);
    free(row_code);

    if (data && decoder->verbose_bits) {
        char *row_bits = bitrow_asprint_bits(bitrow, bit_len);
        data = data_append(data, "bits", "", VT_STRING, row_bits, nullptr);
        free(row_bits);
    }
    if (data) {
        emit_log(decoder, level, data);
    }
}

void decoder_logf_bitrow(r_decoder *decoder, int level, const char *func, const uint8_t *bitrow, unsigned bit_len, const char *format, ...)
{
    if (!decoder_wants(decoder, level)) {
        return;
    }
    char msg[LOG_MSG_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    decoder_log_bitrow(decoder, level, func, bitrow, bit_len, msg);
}

char *bitrow_asprint_code(const uint8_t *bitrow, unsigned bit_len)
{
    // Rounds up so a partial last nibble gets a digit: 25 bits need 7.
    unsigned digits = (bit_len + 3) / 4;
    // "{", up to ten digits of bit count, "}", the hex digits and the terminator
    char *row_code = static_cast<char *>(malloc(digits + 13));
    if (!row_code) {
        low_memory_warning("malloc()", "decoder_output_bitbuffer", __FILE__, LINE_CODE_MALLOC);
        return nullptr;
    }
    // sprintf returns the length without the terminator, so the first digit overwrites that
    // terminator. A row of 0 bits yields just "{0}".
    char *p = row_code + sprintf(row_code, "{%u}", bit_len);
    for (unsigned d = 0; d < digits; ++d) {
        // Even digits take the high half of a byte, odd digits the low half.
        unsigned nibble = d % 2 ? bitrow[d / 2] & 0x0f : bitrow[d / 2] >> 4;
        // bits past the end of the row do not belong to the code
        unsigned used = bit_len - d * 4;
        // With 25 bits, digit 6 has one used bit: 0xf0 >> 1 is 0x78, which keeps only the nibble's
        // top bit. The rounding of digits means used is at least 1 here.
        if (used < 4) {
            nibble &= 0xf0u >> used;
        }
        *p++ = "0123456789abcdef"[nibble & 0x0f];
    }
    *p = '\0';
    return row_code;
}

char *bitrow_asprint_bits(const uint8_t *bitrow, unsigned bit_len)
{
    // Room for the bits, a space per four bits and the terminator. For 8 bits that is 11 bytes, of
    // which 10 are used, as no space follows the last group.
    char *row_bits = static_cast<char *>(malloc(bit_len + bit_len / 4 + 1));
    if (!row_bits) {
        low_memory_warning("malloc()", "bitrow_asprint_bits", __FILE__, LINE_BITS_MALLOC);
        return nullptr;
    }
    char *p = row_bits;
    for (unsigned i = 0; i < bit_len; ++i) {
        *p++ = bitrow_bit(bitrow, i) ? '1' : '0';
        // The second test prevents a trailing space: 8 bits get one space after bit 3 and none
        // after bit 7.
        if (i % 4 == 3 && i + 1 < bit_len) {
            *p++ = ' ';
        }
    }
    *p = '\0';
    return row_bits;
}
