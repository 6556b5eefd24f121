// Security+ 1.0 garage door keyfobs and keypads (rolling code).
//
// One button press is sent as two halves in separate transmissions. Each
// half is 21 ternary digits at 500 us per bit, four bits per digit: a low
// run closed by a high run of one, two or three bits,
//
//     0 = 0001    1 = 0011    2 = 0111
//
// so the 84 bits of a half decode by counting the ones of each run:
//
//     digit 0       half indicator: 0 first half, 2 second half
//     digits 1..19  odd: the rolling code digits of this half
//     digits 2..20  even: the fixed code digits, each offset (mod 3) by the
//                   running sum of the digits sent before it
//
// The rolling code is the 20 odd digits of both halves, most significant
// first, with its 32 bits reversed; the fixed code is the 20 unmasked
// digits. The fixed code's three lowest digits tell a keypad (id1 = 0: a
// pad id and a pin follow) from a remote (a remote id and the button).
//
// Nothing protects the digits. The first half to arrive waits in a cache
// for the other one for 0.8 seconds.
#include "devices/secplus_v1.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitbuffer.h"
#include "compat_time.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned HALF_TRITS = 21;
constexpr unsigned HALF_BITS = 84;
constexpr unsigned HALF_BYTES = 11; // 88 bits, the last four zero
constexpr unsigned MIN_ROW_BITS = 84;
constexpr unsigned MAX_ROW_BITS = 130;
// The second half follows within a fraction of a second; anything later
// belongs to another press.
constexpr long PAIR_WINDOW_USEC = 799999;

// The half that waits for its partner; a zero stamp means none waits.
struct secplus_v1_half_cache {
    timeval stamp;
    uint8_t trits[HALF_TRITS];
};

secplus_v1_half_cache secplus_v1_cache;
secplus_v1_clock_fn secplus_v1_clock = get_time_now;

bool cache_empty()
{
    return secplus_v1_cache.stamp.tv_sec == 0 && secplus_v1_cache.stamp.tv_usec == 0;
}

// A half whose first digit is sent from bit 0: the row starts with the
// tail of a digit's low run and its high run (0001, 0111, 10 or 111).
bool starts_with_digit(uint8_t b)
{
    return (b >= 0x10 && b <= 0x1f) || (b >= 0x70 && b <= 0x7f) || b >= 0x80;
}

// Counts the ones of each run; a run of four or more is no digit. At most
// 21 digits are kept, the rest of the bits are still checked.
int secplus_v1_decode_v1_half(r_decoder *decoder, const uint8_t *bytes, uint8_t *trits)
{
    unsigned n = 0;
    int x = 0;
    for (unsigned i = 0; i < HALF_BYTES * 8; ++i) {
        if ((bytes[i / 8] >> (7 - i % 8)) & 1) {
            ++x;
            continue;
        }
        if (x == 0)
            continue;
        if (x > 3) {
            decoder_logf(decoder, 1, __func__, "Error x == %d", x);
            return -1;
        }
        if (n < HALF_TRITS)
            trits[n++] = static_cast<uint8_t>(x - 1);
        x = 0;
    }
    return 0;
}

// The ten fixed digits of a half: each even digit is sent offset by the sum
// of the digits before it.
void fixed_digits(const uint8_t *t, uint8_t *f)
{
    int acc = t[1];
    for (unsigned k = 1; k <= 10; ++k) {
        int d = ((t[2 * k] - acc) % 3 + 3) % 3;
        f[k - 1] = static_cast<uint8_t>(d);
        acc += d;
        if (2 * k + 1 < HALF_TRITS)
            acc += t[2 * k + 1];
    }
}

int secplus_v1_report(r_decoder *decoder, const uint8_t *p, const uint8_t *q)
{
    uint32_t r = 0;
    for (unsigned i = 1; i < 20; i += 2)
        r = r * 3 + p[i];
    for (unsigned i = 1; i < 20; i += 2)
        r = r * 3 + q[i];
    uint32_t rolling = reverse32(r);

    uint8_t f[20];
    fixed_digits(p, f);
    fixed_digits(q, f + 10);
    uint32_t fixed = 0;
    for (uint8_t d : f)
        fixed = fixed * 3 + d;

    int switch_id = static_cast<int>(fixed % 3);
    int id0 = static_cast<int>((fixed / 3) % 3);
    int id1 = static_cast<int>((fixed / 9) % 3);

    int id;
    int pad_id = 0;
    int pin_value = 0;
    int remote_id = 0;
    char pin[16] = "";
    const char *button = "";
    if (id1 == 0) {
        // keypad
        pad_id = static_cast<int>((fixed / 27) % 2187);
        pin_value = static_cast<int>((fixed / 59049) % 19683);
        if (pin_value < 10000)
            snprintf(pin, sizeof pin, "%04d", pin_value);
        else if (pin_value <= 11029)
            snprintf(pin, sizeof pin, "enter");
        uint32_t top = fixed / 1162261467u;
        if (top == 1)
            strcat(pin, "#");
        else if (top == 2)
            strcat(pin, "*");
        id = pad_id;
    } else {
        remote_id = static_cast<int>(fixed / 27);
        button = switch_id == 1 ? "left" : switch_id == 0 ? "middle" : "right";
        id = remote_id;
    }

    char fixed_str[16];
    char rolling_str[16];
    snprintf(fixed_str, sizeof fixed_str, "%u", fixed);
    snprintf(rolling_str, sizeof rolling_str, "%u", rolling);

    data_record *data = data_make(
            "model",     "",             VT_STRING, "Secplus-v1",
            "id",        "",             VT_INT,    id,
            "id0",       "ID_0",         VT_INT,    id0,
            "id1",       "ID_1",         VT_INT,    id1,
            "switch_id", "Switch-ID",    VT_INT,    switch_id,
            "pad_id",    "Pad-ID",       VT_COND,   pad_id != 0, VT_INT, pad_id,
            "pin",       "Pin",          VT_COND,   pin_value != 0, VT_STRING, pin,
            "remote_id", "Remote-ID",    VT_COND,   remote_id != 0, VT_INT, remote_id,
            "button_id", "Button-ID",    VT_COND,   remote_id != 0, VT_STRING, button,
            "fixed",     "Fixed_Code",   VT_STRING, fixed_str,
            "rolling",   "Rolling_Code", VT_STRING, rolling_str,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int secplus_v1_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->num_rows > 0 ? bits->bits_per_row[0] : 0;
    if (len < MIN_ROW_BITS || len > MAX_ROW_BITS)
        return DECODE_ABORT_LENGTH;
    decoder_logf(decoder, 1, __func__, "num rows = %u len %u", bits->num_rows, len);

    // Later candidates start three bits into a 00000010 or 00000111: the
    // low run before a digit 0 or 2.
    static const uint8_t pattern_02[] = {0x02};
    static const uint8_t pattern_07[] = {0x07};

    uint8_t trits[HALF_TRITS];
    unsigned s = 0;
    bool found = false;
    while (s < len) {
        if (s == 0 && starts_with_digit(bits->row_data[0][0])) {
            decoder_logf(decoder, 2, __func__, "find_next return : bits_per_row - search_index = %d", static_cast<int>(len));
        } else {
            unsigned a = bitbuffer_search(bits, 0, s, pattern_02, 8);
            unsigned b = bitbuffer_search(bits, 0, s, pattern_07, 8);
            s = (a < b ? a : b) + 3;
            decoder_logf(decoder, 2, __func__, "find_next return : bits_per_row - search_index = %d",
                    static_cast<int>(len) - static_cast<int>(s));
            if (s + HALF_BITS - 1 >= len)
                break;
        }

        uint8_t bytes[HALF_BYTES];
        bitbuffer_extract_bytes(bits, 0, s, bytes, HALF_BITS);
        memset(trits, 0, sizeof trits);
        if (secplus_v1_decode_v1_half(decoder, bytes, trits) != 0 || trits[0] == 1) {
            s += 4;
            continue;
        }
        found = true;
        break;
    }
    if (!found) {
        decoder_logf(decoder, 2, __func__, "exited  loop status = %02X", 0);
        return DECODE_ABORT_LENGTH;
    }

    bool first = trits[0] == 0;
    decoder_logf(decoder, 2, __func__, "exited  loop status = %02X", first ? 1 : 2);

    timeval now;
    secplus_v1_clock(&now);
    bool pair = false;
    if (!cache_empty()) {
        timeval res;
        timeval then = secplus_v1_cache.stamp;
        timeval_subtract(&res, &now, &then);
        decoder_logf(decoder, 2, __func__, "res %12ld %8ld", static_cast<long>(res.tv_sec), static_cast<long>(res.tv_usec));
        uint8_t partner = first ? 2 : 0;
        pair = res.tv_sec == 0 && res.tv_usec <= PAIR_WINDOW_USEC && secplus_v1_cache.trits[0] == partner;
    }
    if (!pair) {
        secplus_v1_cache.stamp = now;
        memcpy(secplus_v1_cache.trits, trits, HALF_TRITS);
        decoder_log(decoder, 1, __func__, first ? "caching part 1" : "caching part 2");
        return DECODE_ABORT_EARLY;
    }

    decoder_log(decoder, 1, __func__, first ? "Load cache  part 2" : "Load cache  part 1");
    uint8_t cached[HALF_TRITS];
    memcpy(cached, secplus_v1_cache.trits, HALF_TRITS);
    secplus_v1_cache = {};
    return first ? secplus_v1_report(decoder, trits, cached) : secplus_v1_report(decoder, cached, trits);
}

constexpr const char *secplus_v1_output_fields[] = {
        "model", "id", "id0", "id1", "switch_id", "pad_id", "pin", "remote_id", "button_id", "fixed", "rolling",
        nullptr};

} // namespace

void secplus_v1_set_clock(secplus_v1_clock_fn clock)
{
    secplus_v1_clock = clock ? clock : get_time_now;
    secplus_v1_cache = {};
}

extern const r_decoder secplus_v1 = {
        .name = "Security+ (Keyfob)",
        .modulation = OOK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 80000,
        .gap_us = 15000,
        .tolerance_us = 20,
        .decode_cb = &secplus_v1_callback,
        .fields = secplus_v1_output_fields,
};
