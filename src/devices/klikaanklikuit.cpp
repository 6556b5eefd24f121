// Self-learning switches, dimmers and remotes of the KlikAanKlikUit family
// (made by Intertechno and sold as KlikAanKlikUit, Nexa, Proove, HomeEasy,
// Chacon DI-O and others).
//
// Every pulse lasts one period T of about 260 us; the data lies in the gaps.
// A message opens with a start pulse and a gap of about 10 T, and each of
// its bits is two pulses:
//
//     0      pulse, gap T,  pulse, gap 5T
//     1      pulse, gap 5T, pulse, gap T
//     dim    pulse, gap T,  pulse, gap T   (only in place of the on/off bit)
//
// then a stop pulse and a gap of about 40 T. Read as short gap 0 and long
// gap 1, a 0 is "01", a 1 "10" and the dim mark "00":
//
//     AAAA AAAA AAAA AAAA AAAA AAAA AA G S UUUU [LLLL]
//
// A 26-bit address of the transmitter (learnt by the receiver), G group
// command (all units of the address), S 1 on, 0 off, or the dim mark, U the
// unit 0 to 15, all most significant bit first; when S is the dim mark, L
// the absolute dim level 0 to 15 follows. A press repeats the message four
// or more times.
//
// There is no check; but each of the 32 or 36 bits must be one of the two
// valid pulse pairs and the dim mark may stand only in its one place, which
// a chance row passes about once in four billion. The addresses of all 0s
// and all 1s, which evenly alternating gaps give, are refused.
#include <algorithm>
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned KAKU_BITS = 32;
constexpr unsigned KAKU_DIM_BITS = 36;
constexpr unsigned KAKU_STATE_BIT = 27;
constexpr uint32_t KAKU_ADDRESS_MASK = 0x3ffffff;

struct kaku_message {
    uint32_t address;
    int group;
    int unit;
    int dim; // 1 when the state bit was the dim mark
    int level;
    int on;
};

// The logical bits of one row of gap bits, or false when a pair is no valid
// symbol. `len` is the logical length, 32 or 36.
bool kaku_parse_row(const bitbuffer *bits, unsigned row, unsigned len, kaku_message *m)
{
    uint64_t value = 0;
    bool dim = false;
    for (unsigned k = 0; k < len; ++k) {
        int const first = bitbuffer_get_bit(bits, row, 2 * k);
        int const second = bitbuffer_get_bit(bits, row, 2 * k + 1);
        if (first == second) {
            // "00" is the dim mark, only in place of the on/off bit of a
            // dim message; "11" is never sent.
            if (first != 0 || k != KAKU_STATE_BIT || len != KAKU_DIM_BITS)
                return false;
            dim = true;
        }
        value = value << 1 | static_cast<unsigned>(first);
    }
    if (len == KAKU_DIM_BITS && !dim)
        return false;
    if (len == KAKU_DIM_BITS) {
        m->level = static_cast<int>(value & 0x0f);
        value >>= 4;
    }
    else {
        m->level = 0;
    }
    m->unit = static_cast<int>(value & 0x0f);
    m->on = static_cast<int>(value >> 4 & 1);
    m->group = static_cast<int>(value >> 5 & 1);
    m->address = static_cast<uint32_t>(value >> 6);
    m->dim = dim;
    return true;
}

bool kaku_same(const kaku_message &a, const kaku_message &b)
{
    return a.address == b.address && a.group == b.group && a.unit == b.unit && a.dim == b.dim
            && a.level == b.level && a.on == b.on;
}

// One record for each distinct message of the package: the repeats of a
// press are one command.
int kaku_decode(r_decoder *decoder, bitbuffer *bits, const char *model)
{
    kaku_message reported[BITBUFFER_MAX_ROWS];
    unsigned num_reported = 0;
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned const len = bits->bits_per_row[row] / 2u;
        if (bits->bits_per_row[row] % 2 != 0 || (len != KAKU_BITS && len != KAKU_DIM_BITS))
            continue;
        kaku_message m;
        if (!kaku_parse_row(bits, row, len, &m)) {
            result = std::min(result, static_cast<int>(DECODE_ABORT_EARLY));
            continue;
        }
        // A remote draws its address at random; all 0s or all 1s are what
        // a steady rhythm of gaps reads as.
        if (m.address == 0 || m.address == KAKU_ADDRESS_MASK) {
            result = std::min(result, static_cast<int>(DECODE_FAIL_SANITY));
            continue;
        }
        bool seen = false;
        for (unsigned k = 0; k < num_reported && !seen; ++k)
            seen = kaku_same(reported[k], m);
        if (seen)
            continue;
        reported[num_reported++] = m;

        data_record *data = data_make(
                "model",     "",          VT_STRING, model,
                "id",        "ID",        VT_INT,    static_cast<int>(m.address),
                "unit",      "Unit",      VT_INT,    m.unit,
                "group",     "Group",     VT_INT,    m.group,
                "state",     "State",     VT_STRING, m.dim ? "DIM" : m.on ? "ON" : "OFF",
                "dim_level", "Dim level", VT_COND,   m.dim, VT_INT, m.level,
                nullptr);
        decoder_output_data(decoder, data);
    }
    return num_reported > 0 ? static_cast<int>(num_reported) : result;
}

int intertechno_decode(r_decoder *decoder, bitbuffer *bits)
{
    return kaku_decode(decoder, bits, "Intertechno-Switch");
}

int newkaku_decode(r_decoder *decoder, bitbuffer *bits)
{
    return kaku_decode(decoder, bits, "KlikAanKlikUit-Switch");
}

int proove_decode(r_decoder *decoder, bitbuffer *bits)
{
    return kaku_decode(decoder, bits, "Proove-Switch");
}

int nexa_decode(r_decoder *decoder, bitbuffer *bits)
{
    return kaku_decode(decoder, bits, "Nexa-Switch");
}

constexpr const char *kaku_output_fields[] = {"model", "id", "unit", "group", "state", "dim_level", nullptr};

} // namespace

// The brands differ in name only. Short and long are T and 5T; the start
// gap (10 T) is longer than the row gap and opens the message's row, the
// stop gap (40 T) is shorter than the reset, so that the repeats of a press
// that arrive in one package are read together.
extern const r_decoder intertechno = {
        .name = "Intertechno 433",
        .modulation = OOK_PPM,
        .short_us = 260,
        .long_us = 1300,
        .reset_us = 12000,
        .gap_us = 2000,
        .decode_cb = &intertechno_decode,
        .disabled = 1,
        .fields = kaku_output_fields,
};

extern const r_decoder newkaku = {
        .name = "KlikAanKlikUit Wireless Switch",
        .modulation = OOK_PPM,
        .short_us = 260,
        .long_us = 1300,
        .reset_us = 12000,
        .gap_us = 2000,
        .decode_cb = &newkaku_decode,
        .fields = kaku_output_fields,
};

extern const r_decoder proove = {
        .name = "Proove / Nexa / KlikAanKlikUit Wireless Switch",
        .modulation = OOK_PPM,
        .short_us = 260,
        .long_us = 1300,
        .reset_us = 12000,
        .gap_us = 2000,
        .decode_cb = &proove_decode,
        .fields = kaku_output_fields,
};

extern const r_decoder nexa = {
        .name = "Nexa",
        .modulation = OOK_PPM,
        .short_us = 260,
        .long_us = 1300,
        .reset_us = 12000,
        .gap_us = 2000,
        .decode_cb = &nexa_decode,
        .fields = kaku_output_fields,
};
