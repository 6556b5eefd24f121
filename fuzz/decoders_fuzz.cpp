// Runs every protocol decoder of the catalogue on one bit buffer, as the
// slicers would after a package from the air. The input is a test code, or,
// after a leading 0x00 byte, a bit buffer laid out directly by the bytes:
//
//     00 RR (LL LL){RR} payload...
//
// RR is the row count (taken modulo 51), each LL LL a big-endian row length
// in bits, and the payload fills the rows one after another, starting over
// from its first byte when it runs out, so a short payload gives repeated
// rows as sensors send them. The bit buffer's own limits cut what does not
// fit, exactly as they cut a slicer's output.
//
// Every decoder gets its own copy of the buffer (decoders may invert or
// rewrite it) and runs with full verbosity, so its log paths run too. A
// decoder must return a known result code, hand on at least as many records
// as it claims messages, and use only keys from its field list.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "list.h"
#include "logger.h"
#include "r_api.h"

namespace {

unsigned records_handed_on;

// Names the decoder and the broken rule before stopping, as the crash report
// alone shows only this harness.
[[noreturn]] void fail(const r_decoder *decoder, const char *what, int value)
{
    fprintf(stderr, "decoders_fuzz: %s: %s (%d)\n", decoder->name, what, value);
    __builtin_trap();
}

// The CM921 names each zone temperature's key after the zone, the wireless
// M-Bus decoders the readings of a telegram's data records (which follow
// the header that ends in "mic") after the records; no field list can hold
// those keys. A decoder without a field list announces no columns at all.
bool is_run_time_key(const r_decoder *decoder, const char *key, bool after_mic)
{
    if (std::strncmp(decoder->name, "Wireless M-Bus", 14) == 0) {
        return after_mic;
    }
    return std::strcmp(decoder->name, "Honeywell CM921 Wireless Programmable Room Thermostat") == 0
            && std::strncmp(key, "temperature (zone ", 18) == 0;
}

void check_record(r_decoder *decoder, data_record *data)
{
    bool after_mic = false;
    for (const data_record *d = data; d && decoder->fields; d = d->next) {
        bool listed = is_run_time_key(decoder, d->key, after_mic);
        for (const char *const *f = decoder->fields; *f && !listed; ++f) {
            listed = std::strcmp(*f, d->key) == 0;
        }
        if (!listed) {
            fprintf(stderr, "decoders_fuzz: key \"%s\"\n", d->key);
            fail(decoder, "key missing from the field list", 0);
        }
        after_mic = after_mic || std::strcmp(d->key, "mic") == 0;
    }
    ++records_handed_on;
    data_free(data);
}

void drop_log(r_decoder *, int, data_record *data)
{
    data_free(data);
}

void quiet(log_level, const char *, const char *, void *) {}

// Every slot with a decode function, each decoder once, plus the WH2 decoder
// with its one argument, which switches its 47-bit reading.
r_config *decoders()
{
    static r_config *cfg = [] {
        r_logger_set_log_handler(quiet, nullptr);
        auto *c = r_create_cfg();
        for (unsigned i = 0; i < c->catalogue_size; ++i) {
            const r_decoder *slot = &c->catalogue[i];
            if (decoder_is_pending(slot)) {
                continue;
            }
            bool seen = false;
            for (unsigned j = 0; j < i && !seen; ++j) {
                seen = c->catalogue[j].decode_cb == slot->decode_cb && std::strcmp(c->catalogue[j].name, slot->name) == 0;
            }
            if (!seen) {
                register_protocol(c, slot, nullptr);
            }
            if (slot->factory_cb && std::strcmp(slot->name, "Fine Offset Electronics, WH2, WH5, Telldus Temperature/Humidity/Rain Sensor") == 0) {
                char arg[] = "no-wh5";
                register_protocol(c, slot, arg);
            }
        }
        ptr_list *active = &c->demod->active_decoders;
        for (unsigned i = 0; i < active->count; ++i) {
            auto *decoder = static_cast<r_decoder *>(active->items[i]);
            decoder->data_cb = check_record;
            decoder->log_cb = drop_log;
            decoder->verbose = 3;
            decoder->verbose_bits = 1;
        }
        return c;
    }();
    return cfg;
}

void build_raw(bitbuffer *bits, const uint8_t *bytes, size_t size)
{
    bitbuffer_clear(bits);
    size_t pos = 0;
    unsigned rows = pos < size ? bytes[pos++] % (BITBUFFER_MAX_ROWS + 1) : 0;
    unsigned lengths[BITBUFFER_MAX_ROWS] = {};
    for (unsigned r = 0; r < rows; ++r) {
        unsigned hi = pos < size ? bytes[pos++] : 0;
        unsigned lo = pos < size ? bytes[pos++] : 0;
        lengths[r] = hi << 8 | lo;
    }
    const uint8_t *payload = bytes + pos;
    size_t payload_bits = (size - pos) * 8;
    size_t next = 0;
    for (unsigned r = 0; r < rows; ++r) {
        if (r > 0) {
            bitbuffer_add_row(bits);
        }
        for (unsigned b = 0; b < lengths[r]; ++b) {
            int bit = 0;
            if (payload_bits) {
                bit = payload[next / 8] >> (7 - next % 8) & 1;
                next = (next + 1) % payload_bits;
            }
            unsigned last = bits->num_rows ? bits->num_rows - 1u : 0;
            unsigned before = bits->num_rows ? bits->bits_per_row[last] : 0;
            bitbuffer_add_bit(bits, bit);
            if (bits->bits_per_row[bits->num_rows - 1u] == before) {
                break; // the row is full; further bits would be dropped one by one
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    r_config *cfg = decoders();

    static bitbuffer bits;
    if (size > 0 && bytes[0] == 0x00) {
        build_raw(&bits, bytes + 1, size - 1);
    }
    else {
        std::string code(reinterpret_cast<const char *>(bytes), size);
        bitbuffer_parse(&bits, code.c_str());
    }

    ptr_list *active = &cfg->demod->active_decoders;
    for (unsigned i = 0; i < active->count; ++i) {
        auto *decoder = static_cast<r_decoder *>(active->items[i]);
        static bitbuffer copy;
        copy = bits;
        records_handed_on = 0;
        int result = decoder->decode_cb(decoder, &copy);
        if (result < DECODE_FAIL_SANITY) {
            fail(decoder, "unknown result code", result);
        }
        // Some decoders count repeats of one transmission as one message, and
        // some stop at an implausible row after handing on good ones, so
        // records and result need not agree; but no message may be claimed
        // that was not handed on.
        if (result > 0 && records_handed_on < static_cast<unsigned>(result)) {
            fprintf(stderr, "decoders_fuzz: %u records handed on\n", records_handed_on);
            fail(decoder, "more messages claimed than records handed on", result);
        }
    }
    return 0;
}
