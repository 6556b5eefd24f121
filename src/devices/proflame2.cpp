// SmartFire Proflame 2 gas fireplace remotes.
//
// A message is seven words, each the raw bits 1110 followed by 11
// Manchester-coded bits (417 us per half bit):
//
//     DDDD DDDD M P 0
//
// D the data byte, sent inverted; M a marker, 0 in the first word and 1
// in the others; P even parity over M, D and P; then a stop bit 0. The
// seven bytes are the remote id (3 bytes), two command bytes and two
// check bytes whose rule is unknown, so they are reported as they are:
//
//     cmd1: P LLL xx T W      cmd2: F NNN A FFF
//
// P pilot, L light level, T thermostat, W power; F front burner, N fan
// level, A aux, FFF flame level.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned MESSAGE_WORDS = 7;
// A row with more words than a message is no message; counting stops one
// past the message length.
constexpr unsigned MAX_WORDS = MESSAGE_WORDS + 1;
constexpr unsigned WORD_BITS = 11;
// The four lead bits and the 22 raw bits of a word must fit.
constexpr unsigned MIN_WORD_RAW_BITS = 26;

// Decodes words from the start of a row into `out`; returns their number.
unsigned proflame2_mc(const bitbuffer *bits, unsigned row, uint8_t *out)
{
    unsigned len = bits->bits_per_row[row];
    unsigned pos = 0;
    unsigned count = 0;
    bitbuffer word;
    while (count < MAX_WORDS && len - pos >= MIN_WORD_RAW_BITS) {
        if (bitbuffer_get_bit(bits, row, pos) != 1 || bitbuffer_get_bit(bits, row, pos + 1) != 1
                || bitbuffer_get_bit(bits, row, pos + 2) != 1 || bitbuffer_get_bit(bits, row, pos + 3) != 0)
            break;
        bitbuffer_clear(&word);
        unsigned stop = bitbuffer_manchester_decode(bits, row, pos + 4, &word, WORD_BITS);
        if (word.bits_per_row[0] != WORD_BITS)
            break;
        const uint8_t *w = word.row_data[0];
        unsigned data = w[0];
        unsigned marker = (w[1] >> 7) & 1;
        unsigned parity = (w[1] >> 6) & 1;
        unsigned stop_bit = (w[1] >> 5) & 1;
        if (marker != (count == 0 ? 0u : 1u))
            break;
        unsigned ones = marker + parity;
        for (unsigned d = data; d; d >>= 1)
            ones += d & 1;
        if (ones % 2 != 0 || stop_bit != 0)
            break;
        out[count++] = static_cast<uint8_t>(~data);
        pos = stop;
    }
    return count;
}

int proflame2_decode(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t d[MAX_WORDS];
    unsigned row = 0;
    for (; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (proflame2_mc(bits, row, d) == MESSAGE_WORDS)
            break;
    }
    if (row >= bits->num_rows || row >= BITBUFFER_MAX_ROWS)
        return 0;

    data_record *data = data_make(
            "model",      "",           VT_STRING, "Proflame2-Remote",
            "id",         "Id",         VT_FORMAT, "%06x", VT_INT, d[0] << 16 | d[1] << 8 | d[2],
            "cmd1",       "Cmd1",       VT_FORMAT, "%02x", VT_INT, static_cast<int>(d[3]),
            "cmd2",       "Cmd2",       VT_FORMAT, "%02x", VT_INT, static_cast<int>(d[4]),
            "err1",       "Err1",       VT_FORMAT, "%02x", VT_INT, static_cast<int>(d[5]),
            "err2",       "Err2",       VT_FORMAT, "%02x", VT_INT, static_cast<int>(d[6]),
            "pilot",      "Pilot",      VT_INT,    (d[3] >> 7) & 1,
            "light",      "Light",      VT_INT,    (d[3] >> 4) & 7,
            "thermostat", "Thermostat", VT_INT,    (d[3] >> 1) & 1,
            "power",      "Power",      VT_INT,    d[3] & 1,
            "front",      "Front",      VT_INT,    (d[4] >> 7) & 1,
            "fan",        "Fan",        VT_INT,    (d[4] >> 4) & 7,
            "aux",        "Aux",        VT_INT,    (d[4] >> 3) & 1,
            "flame",      "Flame",      VT_INT,    d[4] & 7,
            "mic",        "Integrity",  VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// The command and check bytes are listed too, so that column outputs carry
// every key of the record.
constexpr const char *proflame2_output_fields[] = {
        "model", "id", "cmd1", "cmd2", "err1", "err2", "pilot", "light", "thermostat", "power", "front", "fan",
        "aux", "flame", "mic", nullptr};

} // namespace

extern const r_decoder proflame2 = {
        .name = "SmartFire Proflame 2 remote control",
        .modulation = OOK_PCM,
        .short_us = 417,
        .long_us = 417,
        .reset_us = 6000,
        .gap_us = 1000,
        .decode_cb = &proflame2_decode,
        .fields = proflame2_output_fields,
};
