// The pairing check and the record shared by the Maverick ET-73x and XR-30
// decoders.
#include "devices/maverick.h"

#include <cstdio>

#include "data.h"
#include "decoder_util.h"
#include "util.h"

// Recovers the session id from the check word and emits one record. Nothing here can reject a
// message: a corrupted one just yields a different id, so callers must test length and preamble
// first.
int maverick_pairing_output(r_decoder *decoder, const char *func, const char *model, const char *lead, int flags,
        const char *status, int t1, int t2, const uint8_t *x, uint16_t key, int chk)
{
    int digest = lfsr_digest16(x, 3, 0x8810, key);
    // XOR undoes itself, so with the same key a pairing gives one id whatever the temperatures; a
    // check word equal to the digest gives 0.
    int session_id = digest ^ chk;

    if (decoder->verbose >= 1) {
        // longer than decoder_logf keeps
        char msg[128];
        snprintf(msg, sizeof msg, "%s, flags %0x, t1 %d, t2 %d, digest %04x, chk_data %02x%02x%02x, digest xor'ed: %04x",
                lead, flags, t1, t2, chk, x[0], x[1], x[2], session_id);
        decoder_log(decoder, 1, func, msg);
    }

    // Raw 557 becomes 25.00 C; the 10-bit range 0 to 1023 spans -532 to 491 C.
    data_record *data = data_make(
            "model",           "",                   VT_STRING, model,
            "id",              "Session_ID",         VT_INT,    session_id,
            "status",          "Status",             VT_STRING, status,
            "temperature_1_C", "TemperatureSensor1", VT_FORMAT, "%.02f C", VT_DOUBLE, static_cast<double>(t1 - 532),
            "temperature_2_C", "TemperatureSensor2", VT_FORMAT, "%.02f C", VT_DOUBLE, static_cast<double>(t2 - 532),
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}
