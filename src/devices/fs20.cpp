// ELV FS20 home automation remotes, switches and sensors (868.35 MHz).
//
// A 0 is 400 us of carrier and 400 us of silence, a 1 is 600 us of each;
// read by the gap. A message is
//
//     0000 0000 0000 1  HHHHHHHH P  hhhhhhhh P  AAAAAAAA P  CCCCCCCC P  [EEEEEEEE P]  QQQQQQQQ P
//
// twelve 0s and a 1 for synchronisation, then bytes, most significant bit
// first, each followed by an even parity bit: H h the 16-bit house code, A
// the address (button or channel), C the command, E an extension byte
// (timer value) present when bit 5 of the command is set, Q the sum of all
// bytes before it plus 6, low eight bits. A press sends the message three
// times.
//
// The command's low five bits name the action (0 off, 1 to 16 on at that
// many sixteenths of full brightness, 17 on at the last level, 18 toggle,
// ...); its upper bits are flags.
//
// The last parity bit lies in the gap that ends the message when the
// transmitter sends nothing after it; the sum then stands alone.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned FS20_GROUP_BITS = 9;
constexpr unsigned FS20_MAX_BYTES = 6;
constexpr uint8_t FS20_EXTENSION = 0x20;
constexpr uint8_t FS20_SUM_OFFSET = 6;

// Eight 0s and the closing 1 of the synchronisation: the first 0s may be
// lost while the receiver's gain settles.
constexpr uint8_t fs20_sync[] = {0x00, 0x80};
constexpr unsigned FS20_SYNC_BITS = 9;

const char *const fs20_command_names[32] = {
        "off", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, "on", "toggle", "dim up", "dim down", "dim up/down", "timer", "send state",
        "off for timer", "on for timer", "on old for timer", "reset", nullptr, nullptr, nullptr, nullptr,
};

struct fs20_message {
    uint8_t b[FS20_MAX_BYTES]; // house code (2), address, command, [extension], sum
    unsigned len;
};

// The message of `row`, or a result code why there is none.
int fs20_parse_row(r_decoder *decoder, const bitbuffer *bits, unsigned row, fs20_message *m)
{
    unsigned const row_len = bits->bits_per_row[row];
    unsigned const sync = bitbuffer_search(bits, row, 0, fs20_sync, FS20_SYNC_BITS);
    if (sync >= row_len)
        return DECODE_ABORT_EARLY;
    unsigned const start = sync + FS20_SYNC_BITS;
    // The command tells whether an extension byte follows.
    if (row_len < start + 4 * FS20_GROUP_BITS)
        return DECODE_ABORT_LENGTH;
    uint8_t cmd;
    bitbuffer_extract_bytes(bits, row, start + 3 * FS20_GROUP_BITS, &cmd, 8);
    m->len = cmd & FS20_EXTENSION ? 6 : 5;
    unsigned const end = start + m->len * FS20_GROUP_BITS; // with the last parity bit
    if (row_len < end - 1)
        return DECODE_ABORT_LENGTH;

    for (unsigned k = 0; k < m->len; ++k) {
        unsigned const pos = start + k * FS20_GROUP_BITS;
        bitbuffer_extract_bytes(bits, row, pos, &m->b[k], 8);
        if (pos + 8 >= row_len)
            break; // the sum's parity bit went into the closing gap
        if (bitbuffer_get_bit(bits, row, pos + 8) != parity8(m->b[k])) {
            decoder_logf(decoder, 1, __func__, "parity error in byte %u", k);
            return DECODE_FAIL_MIC;
        }
    }
    unsigned const sum = (FS20_SUM_OFFSET + add_bytes(m->b, m->len - 1)) & 0xff;
    if (sum != m->b[m->len - 1]) {
        decoder_logf(decoder, 1, __func__, "checksum %02x, expected %02x", m->b[m->len - 1], sum);
        return DECODE_FAIL_MIC;
    }
    return 1;
}

// One record for each distinct message of the package: the repeats of a
// press are one command.
int fs20_decode(r_decoder *decoder, bitbuffer *bits)
{
    fs20_message reported[BITBUFFER_MAX_ROWS];
    unsigned num_reported = 0;
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        fs20_message m;
        int const r = fs20_parse_row(decoder, bits, row, &m);
        if (r <= 0) {
            result = r < result ? r : result; // the row that came furthest tells why
            continue;
        }
        bool seen = false;
        for (unsigned k = 0; k < num_reported && !seen; ++k)
            seen = reported[k].len == m.len && std::memcmp(reported[k].b, m.b, m.len) == 0;
        if (seen)
            continue;
        reported[num_reported++] = m;

        int const cmd = m.b[3];
        int const action = cmd & 0x1f;
        char dim[16];
        const char *command = fs20_command_names[action];
        if (action >= 1 && action <= 16) {
            snprintf(dim, sizeof dim, "dim %d%%", action * 100 / 16);
            command = dim;
        }
        data_record *data = data_make(
                "model",   "",             VT_STRING, "ELV-FS20",
                "id",      "House Code",   VT_INT,    (m.b[0] << 8) | m.b[1],
                "address", "Address",      VT_INT,    static_cast<int>(m.b[2]),
                "cmd",     "Command byte", VT_INT,    cmd,
                "command", "Command",      VT_COND,   command != nullptr, VT_STRING, command,
                "ext",     "Extension",    VT_COND,   m.len == 6, VT_INT, static_cast<int>(m.b[4]),
                "mic",     "Integrity",    VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
    }
    return num_reported > 0 ? static_cast<int>(num_reported) : result;
}

constexpr const char *fs20_output_fields[] = {"model", "id", "address", "cmd", "command", "ext", "mic", nullptr};

} // namespace

// The gap alone tells 0 from 1; a gap beyond any bit's starts a new row,
// and the pause between the repeats of a press is shorter than the reset,
// so that they are read together.
extern const r_decoder fs20 = {
        .name = "FS20",
        .modulation = OOK_PPM,
        .short_us = 400,
        .long_us = 600,
        .reset_us = 9000,
        .gap_us = 900,
        .decode_cb = &fs20_decode,
        .disabled = 1,
        .fields = fs20_output_fields,
};
