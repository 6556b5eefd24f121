// Insteon home-automation radio packets (915 MHz FSK, 9.1 kbit/s).
//
// Every packet byte travels in a slot of 28 bits (after inverting the
// slicer's reading): two sync bits 11, then the byte's index (5 bits) and
// the byte itself (8 bits), both Manchester coded and sent least
// significant bit first. Indexes count down from 31, so a packet opens
// with 11001 and the slot of index 31, whose first 16 bits are the
// preamble ce aa. After bit reversal the packet reads
//
//     FFFF FFFF  TTTTTT  SSSSSS  CC CC [user data]  K
//
// F flags: bits 7-5 message type, bit 4 extended, bits 3-2 hops left,
// bits 1-0 maximum hops; T to-address (bytes 1-3) and S from-address
// (bytes 4-6), each least significant byte first; C the two command
// bytes; 14 bytes of user data in an extended packet; K the check byte, a
// shift-and-XOR code over bytes 0-8 in a standard packet (10 bytes) and
// the negated byte sum of the command and user data in an extended one
// (23 bytes). One package may carry several packets, so every preamble in
// a row is tried.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned PACKET_BITS = 282;
constexpr unsigned SLOT_BITS = 28;
// The index of byte 0 starts seven bits into the preamble.
constexpr unsigned FIRST_INDEX_OFFSET = 7;
constexpr unsigned SYNC_OFFSET = 33;
constexpr unsigned SLOT_DATA_BITS = 26;
constexpr unsigned STD_MIN_BYTES = 10;
constexpr unsigned STD_MAX_BYTES = 13;
constexpr unsigned EXT_MIN_BYTES = 23;
constexpr unsigned EXT_MAX_BYTES = 32;

const uint8_t insteon_preamble[] = {0xce, 0xaa};
constexpr unsigned PREAMBLE_BITS = 16;

constexpr const char *message_type_strs[8] = {
        "Direct Message", "ACK of Direct Message", "Group Cleanup Direct Message",
        "ACK of Group Cleanup Direct Message", "Broadcast Message", "NAK of Direct Message",
        "Group Broadcast Message", "NAK of Group Cleanup Direct Message"};

// Decodes `count` Manchester bits at `pos` into a byte, least significant
// bit first; returns the position where decoding stopped.
unsigned decode_lsb_first(const bitbuffer *bits, unsigned row, unsigned pos, unsigned count, uint8_t *value)
{
    bitbuffer out;
    bitbuffer_clear(&out);
    unsigned stop = bitbuffer_manchester_decode(bits, row, pos, &out, count);
    *value = reverse8(out.row_data[0][0]);
    return stop;
}

uint8_t standard_check_step(uint8_t r)
{
    return static_cast<uint8_t>(r ^ ((r ^ (r << 1)) << 4));
}

int parse_insteon_pkt(r_decoder *decoder, bitbuffer *bits, unsigned row, unsigned position)
{
    unsigned len = bits->bits_per_row[row];

    uint8_t index;
    uint8_t packet[EXT_MAX_BYTES];
    unsigned next = decode_lsb_first(bits, row, position + FIRST_INDEX_OFFSET, 5, &index);
    decode_lsb_first(bits, row, next, 8, &packet[0]);
    if (index != 31)
        return DECODE_ABORT_EARLY;
    // A packet cut off before its second slot has no sync bits there.
    if (position + SYNC_OFFSET + 1 >= len || bitbuffer_get_bit(bits, row, position + SYNC_OFFSET) != 1
            || bitbuffer_get_bit(bits, row, position + SYNC_OFFSET + 1) != 1)
        return DECODE_FAIL_SANITY;

    bool extended = (packet[0] >> 4) & 1;
    unsigned min_bytes = extended ? EXT_MIN_BYTES : STD_MIN_BYTES;
    unsigned max_bytes = extended ? EXT_MAX_BYTES : STD_MAX_BYTES;

    decoder_logf(decoder, 1, __func__, "start_pos %u row_length %hu =  %u", position,
            static_cast<unsigned short>(len), len - position);
    decoder_logf(decoder, 1, __func__, "%s %-5s %s %s %s", "pkt_i", "pkt_d", "next", "length", "count");

    unsigned count = 1;
    unsigned prev_index = 33;
    unsigned slot = position + FIRST_INDEX_OFFSET;
    while (count < max_bytes) {
        slot += SLOT_BITS;
        uint8_t byte;
        unsigned stop = decode_lsb_first(bits, row, slot, 5, &index);
        stop = decode_lsb_first(bits, row, stop, 8, &byte);
        unsigned used = stop - slot;
        if (used != SLOT_DATA_BITS) {
            decoder_logf(decoder, 1, __func__, "stop %u != 26", used);
            break;
        }
        if (decoder->verbose >= 1) {
            uint8_t slot_raw[4];
            bitbuffer_extract_bytes(bits, row, slot, slot_raw, used);
            decoder_logf_bitrow(decoder, 1, __func__, slot_raw, used, "%2d %02X %03u %u %2d",
                    index, byte, stop, used, count);
        }
        if (index >= prev_index)
            return DECODE_ABORT_EARLY;
        prev_index = index;
        packet[count++] = byte;
    }

    if (count < min_bytes) {
        decoder_logf(decoder, 2, __func__, "fail: short packet %d < 9", static_cast<int>(count));
        return 0;
    }

    unsigned check_at = min_bytes - 1;
    uint8_t check;
    if (extended) {
        check = static_cast<uint8_t>(-add_bytes(&packet[7], 15));
    } else {
        uint8_t r = packet[0];
        for (unsigned i = 1; i <= 8; ++i)
            r = static_cast<uint8_t>(standard_check_step(r) ^ packet[i]);
        check = standard_check_step(r);
    }
    if (check != packet[check_at]) {
        decoder_logf(decoder, 2, __func__, "fail: bad CRC %02X != %02X %s", packet[check_at], check,
                extended ? "extended" : "");
        return DECODE_FAIL_MIC;
    }

    char to_id[8];
    char from_id[8];
    snprintf(to_id, sizeof to_id, "%02X%02X%02X", packet[3], packet[2], packet[1]);
    snprintf(from_id, sizeof from_id, "%02X%02X%02X", packet[6], packet[5], packet[4]);
    char cmd_str[3 * EXT_MAX_BYTES + 1] = "";
    int cmd_dat[EXT_MAX_BYTES];
    unsigned cmd_count = 0;
    for (unsigned i = 7; i < check_at; ++i) {
        snprintf(cmd_str + 3 * cmd_count, 4, "%02X ", packet[i]);
        cmd_dat[cmd_count++] = packet[i];
    }
    char payload[2 * EXT_MAX_BYTES + 1] = "";
    for (unsigned i = 0; i < count; ++i)
        snprintf(payload + 2 * i, 3, "%02X", packet[i]);
    char formatted[160];
    snprintf(formatted, sizeof formatted, "%02X : %s : %s : %s %02X", packet[0], to_id, from_id, cmd_str,
            packet[check_at]);

    int msg_type = packet[0] >> 5;
    decoder_logf_bitrow(decoder, 2, __func__, packet, count * 8, "type %s", message_type_strs[msg_type]);

    data_record *data = data_make(
            "model",     "",             VT_STRING, "Insteon",
            "from_id",   "From_Addr",    VT_STRING, from_id,
            "to_id",     "To_Addr",      VT_STRING, to_id,
            "msg_type",  "Message_Type", VT_INT,    msg_type,
            "msg_str",   "Message_Str",  VT_STRING, message_type_strs[msg_type],
            "extended",  "Extended",     VT_INT,    extended ? 1 : 0,
            "hopsmax",   "Hops_Max",     VT_INT,    packet[0] & 0x03,
            "hopsleft",  "Hops_Left",    VT_INT,    (packet[0] >> 2) & 0x03,
            "formatted", "Packet",       VT_STRING, formatted,
            "mic",       "Integrity",    VT_STRING, "CRC",
            "payload",   "Payload",      VT_STRING, payload,
            "cmd_dat",   "CMD_Data",     VT_ARRAY,  data_array(static_cast<int>(cmd_count), VT_INT, cmd_dat),
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int insteon_callback(r_decoder *decoder, bitbuffer *bits)
{
    decoder_logf(decoder, 2, __func__, "new buffer %hu rows", bits->num_rows);
    if (bits->num_rows == 0)
        return 0;
    bitbuffer_invert(bits);

    int result = 0;
    bool emitted = false;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        if (len < PACKET_BITS) {
            result = DECODE_ABORT_LENGTH;
            continue;
        }
        unsigned start = 0;
        unsigned p = bitbuffer_search(bits, row, start, insteon_preamble, PREAMBLE_BITS);
        if (p >= len)
            decoder_logf(decoder, 2, __func__, "insteon_preamble not found %u %u %d", row, p, static_cast<int>(len));
        while (p < len) {
            decoder_logf(decoder, 1, __func__, "parse_insteon_pkt at: row / search_index : %hu, %u (%hu)",
                    static_cast<unsigned short>(row), p, static_cast<unsigned short>(len));
            int ret = parse_insteon_pkt(decoder, bits, row, p);
            if (ret > 0) {
                emitted = true;
                start = p + PACKET_BITS;
            } else {
                result = ret;
                start = p + PREAMBLE_BITS;
            }
            if (start >= len || len - start <= PACKET_BITS - 1)
                break;
            p = bitbuffer_search(bits, row, start, insteon_preamble, PREAMBLE_BITS);
        }
    }
    return emitted ? 1 : result;
}

constexpr const char *insteon_output_fields[] = {
        "model", "from_id", "to_id", "msg_type", "msg_type_str", "extended", "hops_max", "hops_left",
        "formatted", "mic", "payload", "cmd_dat", "msg_str", "hopsmax", "hopsleft", nullptr};

} // namespace

extern const r_decoder insteon = {
        .name = "Insteon",
        .modulation = FSK_PCM,
        .short_us = 110,
        .long_us = 110,
        .reset_us = 1000,
        .gap_us = 500,
        .tolerance_us = 15,
        .decode_cb = &insteon_callback,
        .fields = insteon_output_fields,
};
