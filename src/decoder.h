// The protocol decoder record: a constant definition (name, line code,
// timings, decode function, default state, output keys) followed by the
// run-time fields that registration fills in.
#pragma once

#include <cstdint>

#include "bitbuffer.h"
#include "data.h"

// Line codes. Codes below 16 are sliced from OOK packages, 16 and up from FSK packages.
constexpr unsigned OOK_MC_ZEROBIT = 3;
constexpr unsigned OOK_PCM = 4;
constexpr unsigned OOK_RZ = OOK_PCM;
constexpr unsigned OOK_PPM = 5;
constexpr unsigned OOK_PWM = 6;
constexpr unsigned OOK_PIWM_RAW = 8;
constexpr unsigned OOK_DMC = 9;
constexpr unsigned OOK_MC_OSV1 = 10;
constexpr unsigned OOK_PIWM_DC = 11;
constexpr unsigned OOK_NRZS = 12;
constexpr unsigned FSK_DEMOD_MIN_VAL = 16;
constexpr unsigned FSK_PCM = 16;
constexpr unsigned FSK_PWM = 17;
constexpr unsigned FSK_MC_ZEROBIT = 18;

// What a decode function returns when it emitted nothing.
enum decode_result {
    DECODE_FAIL_OTHER = 0,
    DECODE_ABORT_LENGTH = -1,
    DECODE_ABORT_EARLY = -2,
    DECODE_FAIL_MIC = -3,
    DECODE_FAIL_SANITY = -4,
};

struct r_config;

struct r_decoder {
    unsigned protocol_number;
    const char *name;
    unsigned modulation;
    float short_us;
    float long_us;
    float reset_us;
    float gap_us;
    float sync_us;
    float tolerance_us;
    int (*decode_cb)(r_decoder *decoder, bitbuffer *bits);
    r_decoder *(*factory_cb)(char *arg);
    unsigned priority;
    unsigned disabled; // 0 enabled, 1-2 disabled by default, 3 placeholder slot
    const char *const *fields;

    // run-time fields, zero in a definition
    int verbose;
    int verbose_bits;
    void (*log_cb)(r_decoder *decoder, int level, data_record *data);
    void (*data_cb)(r_decoder *decoder, data_record *data);
    unsigned stat_events;
    unsigned stat_ok;
    unsigned stat_messages;
    unsigned stat_fails[5];
    void *instance_ctx; // one heap block or null, released with the instance
    r_config *owner_cfg;
    // The catalogue slot the instance was registered from, 0 for one made at
    // run time. A factory's instance keeps protocol number 0 (no "protocol"
    // in its records, device 0 in statistics), yet it is still its slot's
    // decoder in the lists of what is registered.
    unsigned slot_number;
};
