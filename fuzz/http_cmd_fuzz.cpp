// The control commands as they arrive from the network: the first byte picks
// the format (JSON-RPC body, WebSocket frame or form variables) and whether
// the peer may change settings, the rest is the request, in a block of
// exactly its size so that a read past its end shows. Every answer must be
// one JSON object, and the settings a command can change must stay in their
// ranges; they are put back after each input, so that inputs do not depend
// on the ones before.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define JSMN_STATIC
#define JSMN_STRICT
#include <jsmn.h>

#include "http_server.h"
#include "logger.h"
#include "r_api.h"

namespace {

bool is_json_object(std::string const &text)
{
    jsmn_parser p;
    jsmn_init(&p);
    int n = jsmn_parse(&p, text.data(), text.size(), nullptr, 0);
    if (n <= 0) {
        return false;
    }
    std::vector<jsmntok_t> tokens(static_cast<size_t>(n));
    jsmn_init(&p);
    return jsmn_parse(&p, text.data(), text.size(), tokens.data(), static_cast<unsigned>(n)) == n
            && tokens[0].type == JSMN_OBJECT && tokens[0].start == 0 && static_cast<size_t>(tokens[0].end) == text.size();
}

void quiet(log_level, const char *, const char *, void *) {}

r_config *config()
{
    static r_config *cfg = [] {
        r_config *c = r_create_cfg();
        c->center_frequency = 433920000;
        c->samp_rate = 250000;
        c->frequencies = 1;
        c->freq_list[0] = 433920000;
        c->hop_times = 1;
        c->hop_intervals[0] = 600;
        r_logger_set_log_handler(quiet, nullptr);
        return c;
    }();
    return cfg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1) {
        return 0;
    }
    r_config *cfg = config();
    r_config saved = *cfg;
    size_t len = size - 1;
    auto *text = static_cast<char *>(malloc(len ? len : 1));
    if (!text) {
        return 0;
    }
    memcpy(text, bytes + 1, len);
    std::string_view request(text, len);
    bool may_change = bytes[0] & 4;
    std::string answer;
    switch (bytes[0] % 3) {
    case 0: answer = http_rpc_jsonrpc(cfg, request, may_change); break;
    case 1: answer = http_rpc_ws(cfg, request, may_change); break;
    default: answer = http_rpc_cmd(cfg, request, may_change); break;
    }
    free(text);
    if (!is_json_object(answer)) {
        __builtin_trap();
    }
    if (cfg->conversion_mode < 0 || cfg->conversion_mode > 2 || cfg->raw_mode < 0 || cfg->raw_mode > 3
            || cfg->hop_intervals[0] < 0 || cfg->freq_list[0] == 0) {
        __builtin_trap();
    }
    if (!may_change && (cfg->verbosity != saved.verbosity || cfg->freq_list[0] != saved.freq_list[0]
                               || cfg->report_meta != saved.report_meta || cfg->gain_str != saved.gain_str)) {
        __builtin_trap();
    }
    // between inputs there is no gain text; the rest is plain values
    free(cfg->gain_str);
    *cfg = saved;
    return 0;
}
