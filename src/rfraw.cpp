// RfRaw frames: "AA B0 <len> <buckets> <repeats> <bucket widths> <data> 55"
// (a received capture with a repeat count) or "AA B1 <buckets> <bucket
// widths> <data> 55" (a single transmission). Each data nibble names a
// bucket. In the marked layout the top bit of a nibble says "pulse"; firmware
// that sends no marks simply alternates pulse and gap nibbles.
#include "rfraw.h"

namespace {

constexpr int RFRAW_MAX_BUCKETS = 8;
constexpr int RFRAW_SYNC_END = 0x55;

bool is_digit_separator(char c)
{
    return c == ' ' || c == '\t' || c == '-' || c == ':';
}

bool is_frame_separator(char c)
{
    return c == ' ' || c == '+' || c == '-' || c == '\r' || c == '\t' || c == '\n';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// One hex digit after any digit separators; the cursor stays on a character
// that is not a digit, so every later read fails as well.
int hexstr_get_nibble(const char **cursor)
{
    const char *p = *cursor;
    while (is_digit_separator(*p)) {
        ++p;
    }
    int value = hex_value(*p);
    if (value >= 0) {
        ++p;
    }
    *cursor = p;
    return value;
}

int peek_byte(const char *cursor)
{
    return hexstr_get_byte(&cursor);
}

} // namespace

int hexstr_get_byte(const char **cursor)
{
    int high = hexstr_get_nibble(cursor);
    if (high < 0) {
        return -1;
    }
    int low = hexstr_get_nibble(cursor);
    if (low < 0) {
        return -1;
    }
    return high << 4 | low;
}

bool rfraw_check(const char *text)
{
    if (!text || !*text) {
        return false;
    }
    const char *p = text;
    if (hexstr_get_nibble(&p) != 0xA || hexstr_get_nibble(&p) != 0xA || hexstr_get_nibble(&p) != 0xB) {
        return false;
    }
    int kind = hexstr_get_nibble(&p);
    return kind == 0 || kind == 1;
}

bool rfraw_parse(pulse_data *data, const char *text)
{
    if (!text || !*text) {
        return false;
    }

    const char *p = text;
    for (;;) {
        while (is_frame_separator(*p)) {
            ++p;
        }
        if (!*p) {
            return true;
        }

        if (hexstr_get_byte(&p) != 0xAA) {
            return true;
        }
        int kind = hexstr_get_byte(&p);
        int bucket_count;
        int repeats;
        if (kind == 0xB0) {
            if (hexstr_get_byte(&p) < 0) { // the frame length, only good for framing on a serial line
                return true;
            }
            bucket_count = hexstr_get_byte(&p);
            repeats = hexstr_get_byte(&p);
        }
        else if (kind == 0xB1) {
            bucket_count = hexstr_get_byte(&p);
            repeats = 1;
        }
        else {
            return true;
        }
        if (bucket_count < 0 || bucket_count > RFRAW_MAX_BUCKETS || repeats < 0) {
            return true;
        }

        int bucket[RFRAW_MAX_BUCKETS] = {};
        for (int i = 0; i < bucket_count; ++i) {
            int high = hexstr_get_byte(&p);
            int low = hexstr_get_byte(&p);
            bucket[i] = high >= 0 && low >= 0 ? high << 8 | low : -1;
        }

        // The layout is not announced: a data byte with a mark bit in either
        // nibble is only ever seen in the marked layout.
        bool marked = false;
        for (const char *look = p;;) {
            int b = hexstr_get_byte(&look);
            if (b < 0 || b == RFRAW_SYNC_END) {
                break;
            }
            if (b & 0x88) {
                marked = true;
                break;
            }
        }

        unsigned const frame_start = data->pulse_count;
        bool last_was_gap = true;
        bool next_is_pulse = true;
        for (unsigned nibbles = 0;; ++nibbles) {
            if (nibbles % 2 == 0 && peek_byte(p) == RFRAW_SYNC_END) {
                hexstr_get_byte(&p);
                break;
            }
            int n = hexstr_get_nibble(&p);
            if (n < 0) {
                return true;
            }
            bool is_pulse = marked ? n > 7 : next_is_pulse;
            next_is_pulse = !next_is_pulse;
            // A package holds MAX_PULSES pairs; a longer capture is cut there
            // rather than written past the arrays. Whenever the last element
            // was a pulse, pulse_count indexes a valid pair.
            if (is_pulse) {
                if (!last_was_gap) {
                    data->gap[data->pulse_count] = 0;
                    data->pulse_count += 1;
                }
                if (data->pulse_count >= MAX_PULSES) {
                    data->sample_rate = 1000000;
                    return true;
                }
                data->pulse[data->pulse_count] = bucket[n & 7];
                last_was_gap = false;
            }
            else {
                if (last_was_gap) {
                    if (data->pulse_count >= MAX_PULSES) {
                        data->sample_rate = 1000000;
                        return true;
                    }
                    data->pulse[data->pulse_count] = 0;
                }
                data->gap[data->pulse_count] = bucket[n & 7];
                data->pulse_count += 1;
                last_was_gap = true;
            }
        }

        unsigned const frame_pairs = data->pulse_count - frame_start;
        for (int r = 1; r < repeats && data->pulse_count + frame_pairs <= MAX_PULSES; ++r) {
            for (unsigned i = 0; i < frame_pairs; ++i) {
                data->pulse[data->pulse_count + i] = data->pulse[frame_start + i];
                data->gap[data->pulse_count + i] = data->gap[frame_start + i];
            }
            data->pulse_count += frame_pairs;
        }

        data->sample_rate = 1000000;
    }
}
