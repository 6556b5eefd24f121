// Feeds arbitrary text to the flexible decoder's specification parser and,
// when the text up to the first newline is a good specification, runs the
// decoder it describes on the rest of the input read as a test code. The
// parser must refuse or accept without leaving anything half-built, and the
// decoder must stay inside the bit buffer whatever positions, masks and
// patterns the specification names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "devices/flex.h"

namespace {

void drop_data(r_decoder *, data_record *data)
{
    data_free(data);
}

void drop_log(r_decoder *, int, data_record *data)
{
    data_free(data);
}

FILE *sink()
{
    static FILE *devnull = fopen("/dev/null", "w");
    return devnull;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::string input(reinterpret_cast<const char *>(bytes), size);
    size_t newline = input.find('\n');
    std::string spec = input.substr(0, newline);
    std::string code = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    r_decoder decoder{};
    flex_parse_result result = flex_parse_spec(spec.c_str(), &decoder, sink());
    if (result != FLEX_PARSE_OK) {
        // a refused specification leaves nothing behind
        if (decoder.instance_ctx || decoder.name || decoder.decode_cb) {
            __builtin_trap();
        }
        return 0;
    }

    const auto *params = static_cast<const flex_spec *>(decoder.instance_ctx);
    if (!params || !decoder.name || !params->name || decoder.decode_cb != &flex_callback) {
        __builtin_trap();
    }
    unsigned fields = 0;
    while (fields < FLEX_MAX_FIELDS && decoder.fields[fields]) {
        ++fields;
    }
    if (fields == FLEX_MAX_FIELDS) {
        __builtin_trap();
    }
    for (const flex_field &g : params->getters) {
        if (g.mask_bits == 0) {
            break;
        }
        if (!g.name || g.first_bit < 0 || g.first_bit >= static_cast<int>(BITBUFFER_MAX_BITS)
                || g.mask_bits > FLEX_GETTER_MAX_BITS) {
            __builtin_trap();
        }
    }

    decoder.data_cb = drop_data;
    decoder.log_cb = drop_log;
    // the first code byte also switches the decoder's bit-buffer log on
    decoder.verbose = !code.empty() && (code[0] & 1);

    static bitbuffer bits;
    bitbuffer_parse(&bits, code.c_str());
    int r = flex_callback(&decoder, &bits);
    if (r < DECODE_FAIL_SANITY || r > 1) {
        __builtin_trap();
    }
    free(decoder.instance_ctx);
    return 0;
}
