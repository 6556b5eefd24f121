// Runs one decoder definition over a test code, the way test-data mode does,
// and captures what the decoder hands on: its data records and its log
// records, each rendered as one compact JSON line. Decoder tests are then
// tables of test code -> result code -> exact JSON lines.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"

struct decoder_run {
    int result;
    std::vector<std::string> records; // data records, in emission order
    std::vector<std::string> logs;    // log records, in emission order
};

namespace decoder_harness_detail {

// The handlers receive only the decoder, so the instance sits first in a
// standard-layout record that also points at the capture.
struct capturing_decoder {
    r_decoder decoder;
    decoder_run *run;
};
static_assert(std::is_standard_layout_v<capturing_decoder>);

inline decoder_run *run_of(r_decoder *decoder)
{
    return reinterpret_cast<capturing_decoder *>(decoder)->run;
}

inline std::string render(data_record *data)
{
    char buf[4096];
    buf[0] = '\0';
    data_print_jsons(data, buf, sizeof buf);
    if (std::strlen(buf) + 1 >= sizeof buf)
        ADD_FAILURE() << "record does not fit the render buffer: " << buf;
    return buf;
}

// Keys that a decoder builds from the message and no field list can name:
// the CM921 reports each zone temperature under a key holding the zone's
// number, and the wireless M-Bus decoders name the readings of a telegram's
// data records after the records themselves ("inst_volume_0",
// "max_power_w_2", ...), all after the telegram header that ends in "mic".
// Outputs with fixed columns leave them out.
inline bool is_run_time_key(const r_decoder *decoder, const char *key, bool after_mic)
{
    if (std::strncmp(decoder->name, "Wireless M-Bus", 14) == 0)
        return after_mic;
    return std::strcmp(decoder->name, "Honeywell CM921 Wireless Programmable Room Thermostat") == 0
            && std::strncmp(key, "temperature (zone ", 18) == 0;
}

// Every key a decoder emits must be announced in its field list: outputs
// with fixed columns are set up from those lists before the first record.
// A decoder without a field list announces no columns at all: column
// outputs leave it out.
inline void check_fields(const r_decoder *decoder, const data_record *data)
{
    if (!decoder->fields)
        return;
    bool after_mic = false;
    for (const data_record *d = data; d; d = d->next) {
        bool listed = is_run_time_key(decoder, d->key, after_mic);
        for (const char *const *f = decoder->fields; *f; ++f)
            listed = listed || std::strcmp(*f, d->key) == 0;
        if (!listed)
            ADD_FAILURE() << decoder->name << ": key \"" << d->key << "\" is missing from the field list";
        after_mic = after_mic || std::strcmp(d->key, "mic") == 0;
    }
}

inline void capture_data(r_decoder *decoder, data_record *data)
{
    check_fields(decoder, data);
    run_of(decoder)->records.push_back(render(data));
    data_free(data);
}

inline void capture_log(r_decoder *decoder, int /*level*/, data_record *data)
{
    run_of(decoder)->logs.push_back(render(data));
    data_free(data);
}

} // namespace decoder_harness_detail

// Copies `definition`, points its handlers at the capture, parses `code`
// with bitbuffer_parse and calls the decode function once.
inline decoder_run decoder_run_code(const r_decoder &definition, const char *code, int verbose = 0)
{
    decoder_run run{};
    decoder_harness_detail::capturing_decoder instance{definition, &run};
    instance.decoder.verbose = verbose;
    instance.decoder.data_cb = &decoder_harness_detail::capture_data;
    instance.decoder.log_cb = &decoder_harness_detail::capture_log;

    if (!definition.decode_cb) {
        ADD_FAILURE() << definition.name << ": no decode function";
        run.result = DECODE_FAIL_OTHER;
        return run;
    }

    bitbuffer bits;
    bitbuffer_parse(&bits, code);
    run.result = instance.decoder.decode_cb(&instance.decoder, &bits);

    // A decoder never counts more messages than it handed on records; it may
    // hand on more (one per good row of a package that counts once) and may
    // fail on a later row after good ones.
    if (run.result > 0 && run.records.size() < static_cast<size_t>(run.result))
        ADD_FAILURE() << definition.name << " returned " << run.result << " but emitted "
                      << run.records.size() << " records";
    return run;
}

// One row of a decoder table.
struct decoder_case {
    const char *name;
    std::string code;
    int result;
    std::vector<std::string> records;
    std::vector<std::string> logs = {};
};

// The same row `count` times, as a sensor repeats its message.
inline std::string repeat_code(const char *row, unsigned count)
{
    std::string code;
    for (unsigned i = 0; i < count; ++i)
        code += row;
    return code;
}

// Runs every case and compares result code, records and logs exactly.
inline void expect_decoder_cases(const r_decoder &definition, const std::vector<decoder_case> &cases, int verbose = 0)
{
    for (const decoder_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.code);
        decoder_run run = decoder_run_code(definition, c.code.c_str(), verbose);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.records, c.records);
        EXPECT_EQ(run.logs, c.logs);
    }
}
