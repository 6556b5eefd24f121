// Somfy RTS remotes for blinds, shutters and awnings (rolling code).
//
// A press sends one frame, then repeats. The first frame opens with two
// hardware-sync periods (f0 f0 at 604 us per bit), the repeats with five;
// then comes the software sync (a 4.8 ms pulse, ff), one low bit and 56
// Manchester-coded bits (half bits of 604 us). The transmitter scrambles
// the frame by XOR-ing each byte with the byte sent before it:
//
//     KKKK KKKK  CCCC SSSS  RRRR RRRR RRRR RRRR  AAAA ... (24 bits)
//
// K key byte (its low nibble picks the command of control code 15), C
// control code, S checksum (the nibbles of the whole frame XOR to 0),
// R rolling counter, big-endian, A remote address, little-endian.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned FRAME_BYTES = 7;
constexpr unsigned FRAME_BITS = 56;
constexpr unsigned MAX_DECODE_BITS = 80;
// Rows longer than this carry a repeat's five sync periods.
constexpr unsigned FIRST_FRAME_MAX_BITS = 170;
constexpr unsigned FIRST_FRAME_MIN_BITS = 131;

constexpr const char *control_strs[15] = {
        "? (0)", "My (1)", "Up (2)", "My + Up (3)", "Down (4)", "My + Down (5)", "Up + Down (6)",
        "My + Up + Down (7)", "Prog (8)", "Sun + Flag (9)", "Flag (10)", "? (11)", "? (12)", "? (13)", "? (14)"};
// Control code 15 extends the command into the key byte's low nibble.
constexpr const char *control_ext_strs[16] = {
        "? (0)", "? (1)", "? (2)", "? (3)", "? (4)", "Stop (5)", "Up (6)", "? (7)", "Down (8)", "? (9)",
        "? (10)", "? (11)", "? (12)", "? (13)", "? (14)", "? (15)"};

// Where the Manchester-coded frame starts in a row, or false when the row
// holds no usable frame.
bool frame_start(const bitbuffer *bits, unsigned row, unsigned *start, int *retransmission)
{
    static const uint8_t repeat_sync[] = {0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xff, 0x00};
    static const uint8_t repeat_sync_short[] = {0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xfe, 0x00};
    static const uint8_t first_sync[] = {0xf0, 0xf0, 0xff, 0x00};

    unsigned len = bits->bits_per_row[row];
    if (len > FIRST_FRAME_MAX_BITS) {
        unsigned p = bitbuffer_search(bits, row, 0, repeat_sync, 49);
        if (p < len && p + 160 < len) {
            *start = p + 49;
            *retransmission = 1;
            return true;
        }
        // the software sync pulse measured one bit short
        p = bitbuffer_search(bits, row, 0, repeat_sync_short, 48);
        if (p < len && p + 159 < len) {
            *start = p + 48;
            *retransmission = 1;
            return true;
        }
        return false;
    }
    if (len >= FIRST_FRAME_MIN_BITS) {
        unsigned p = bitbuffer_search(bits, row, 0, first_sync, 25);
        if (p < len && p + 136 < len) {
            *start = p + 25;
            *retransmission = 0;
            return true;
        }
    }
    return false;
}

int somfy_rts_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned start = 0;
    int retransmission = 0;
    unsigned row = 0;
    for (; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (frame_start(bits, row, &start, &retransmission))
            break;
    }
    if (row >= bits->num_rows || row >= BITBUFFER_MAX_ROWS)
        return DECODE_ABORT_EARLY;

    bitbuffer decoded;
    bitbuffer_clear(&decoded);
    bitbuffer_manchester_decode(bits, row, start, &decoded, MAX_DECODE_BITS);
    if (decoded.num_rows == 0 || decoded.bits_per_row[0] < FRAME_BITS)
        return DECODE_ABORT_LENGTH;

    uint8_t b[FRAME_BYTES];
    for (unsigned i = 0; i < FRAME_BYTES; ++i)
        b[i] = decoded.row_data[0][i];
    // Undo the chaining from the end, while each byte's predecessor is
    // still as received.
    for (unsigned i = FRAME_BYTES - 1; i >= 1; --i)
        b[i] ^= b[i - 1];

    uint8_t sum = xor_bytes(b, FRAME_BYTES);
    if ((sum >> 4) != (sum & 0x0f))
        return DECODE_FAIL_MIC;

    decoder_logf(decoder, 2, __func__, "seed=0x%02x, chksum=0x%x", b[0], b[1] & 0x0f);

    int control_code = b[1] >> 4;
    const char *control = control_code == 15 ? control_ext_strs[b[0] & 0x0f] : control_strs[control_code];
    int id = (b[6] << 16) | (b[5] << 8) | b[4];
    int counter = (b[2] << 8) | b[3];

    data_record *data = data_make(
            "model",          "",               VT_STRING, "Somfy-RTS",
            "id",             "",               VT_FORMAT, "%06X", VT_INT, id,
            "control",        "Control",        VT_STRING, control,
            "counter",        "Counter",        VT_INT,    counter,
            "retransmission", "Retransmission", VT_INT,    retransmission,
            "mic",            "Integrity",      VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *somfy_rts_output_fields[] = {
        "model", "id", "control", "counter", "retransmission", "mic", nullptr};

} // namespace

extern const r_decoder somfy_rts = {
        .name = "Somfy RTS",
        .modulation = OOK_PCM,
        .short_us = 604,
        .long_us = 604,
        .reset_us = 10000,
        .gap_us = 3000,
        .tolerance_us = 20,
        .decode_cb = &somfy_rts_decode,
        .fields = somfy_rts_output_fields,
};
