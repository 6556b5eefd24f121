// Helpers for decode functions: hand records to the output path, log
// messages and bit dumps through the decoder's own verbosity filter.
#pragma once

#include "decoder.h"

r_decoder *create_device(const r_decoder *dev_template);

// Takes ownership of `data`.
void decoder_output_data(r_decoder *decoder, data_record *data);

void decoder_log(r_decoder *decoder, int level, const char *func, const char *msg);
void decoder_logf(r_decoder *decoder, int level, const char *func, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
void decoder_log_bitbuffer(r_decoder *decoder, int level, const char *func, const bitbuffer *bits, const char *msg);
void decoder_logf_bitbuffer(r_decoder *decoder, int level, const char *func, const bitbuffer *bits, const char *format, ...)
        __attribute__((format(printf, 5, 6)));
void decoder_log_bitrow(r_decoder *decoder, int level, const char *func, const uint8_t *bitrow, unsigned bit_len, const char *msg);
void decoder_logf_bitrow(r_decoder *decoder, int level, const char *func, const uint8_t *bitrow, unsigned bit_len, const char *format, ...)
        __attribute__((format(printf, 6, 7)));

// New strings the caller frees: "{25}fb2dd58" and "1111 1011 0010 ...".
char *bitrow_asprint_code(const uint8_t *bitrow, unsigned bit_len);
char *bitrow_asprint_bits(const uint8_t *bitrow, unsigned bit_len);
