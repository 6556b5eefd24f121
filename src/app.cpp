// Program entry. Reads the default configuration file and the command line,
// derives what the options left open, sets up outputs and decoders, and runs
// exactly one mode: test data (-y), file input, or live reception.
#include "app.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include "abuf.h"
#include "compat_paths.h"
#include "confparse.h"
#include "options.h"
#include "logger.h"
#include "optparse.h"
#include "pulse_slicer.h"
#include "r_util.h"
#include "rfraw.h"
#include "term_ctl.h"

r_config g_cfg;

namespace {
constexpr const char *OPTSTRING = "hVvqDc:x:z:p:a:AI:S:m:M:r:w:W:l:d:t:f:H:g:s:b:n:R:X:F:K:C:T:UGy:E:Y:";
} // namespace

int exit_status_of(int status)
{
    if (status < 0) {
        status = -status;
    }
    return status > 255 ? 255 : status;
}

namespace {
// " 1-4 6-8 10": runs of consecutive protocol numbers in registration order.
void format_protocol_list(r_config *cfg, char *buf, size_t size)
{
    abuf list;
    abuf_init(&list, buf, size);
    buf[0] = '\0';
    if (cfg->verbosity > 5) {
        return; // each registration was announced instead
    }
    abuf_cat(&list, " [");
    ptr_list *decoders = &cfg->demod->active_decoders;
    unsigned run_start = 0, run_end = 0;
    for (unsigned i = 0; i <= decoders->count; ++i) {
        unsigned num = 0;
        if (i < decoders->count) {
            num = static_cast<r_decoder *>(decoders->items[i])->protocol_number;
            if (!num) {
                continue;
            }
            if (run_start && num == run_end + 1) {
                run_end = num;
                continue;
            }
        }
        if (run_start == run_end && run_start) {
            abuf_printf(&list, " %u", run_start);
        }
        else if (run_start) {
            abuf_printf(&list, " %u-%u", run_start, run_end);
        }
        run_start = run_end = num;
    }
    abuf_cat(&list, " ]");
}

// Strips the line end; a line that did not fit the buffer is consumed to its end.
bool read_test_line(FILE *in, char *line, size_t size, bool *too_long)
{
    if (!fgets(line, static_cast<int>(size), in)) {
        return false;
    }
    size_t len = strlen(line);
    *too_long = len == size - 1 && line[len - 1] != '\n' && !feof(in);
    if (*too_long) {
        int c;
        while ((c = fgetc(in)) != EOF && c != '\n') {
        }
    }
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        line[--len] = '\0';
    }
    return true;
}

int decode_test_code(r_config *cfg, ptr_list *decoders, const char *code)
{
    if (rfraw_check(code)) {
        pulse_data pulses = {};
        rfraw_parse(&pulses, code);
        return pulses.f2_estimate ? run_fsk_demods(decoders, &pulses) : run_ook_demods(decoders, &pulses);
    }
    int events = 0;
    for (unsigned i = 0; i < decoders->count; ++i) {
        auto *decoder = static_cast<r_decoder *>(decoders->items[i]);
        if (cfg->verbosity > 4) {
            print_logf(LOG_NOTICE, "Input", "Verifying test data with device %s.", decoder->name);
        }
        events += pulse_slicer_string(code, decoder);
    }
    return events;
}

// "[n]code": decode with the registered decoder of protocol n alone.
int decode_numbered_line(r_config *cfg, const char *line)
{
    int n = 0;
    const char *end = nullptr;
    if (atoi_checked(line + 1, &n, &end) != 0 || *end != ']' || n < 0) {
        print_logf(LOG_ERROR, "Protocol", "Bad protocol number %.5s.", line);
        exit(1);
    }
    ptr_list *decoders = &cfg->demod->active_decoders;
    r_decoder *found = nullptr;
    for (unsigned i = 0; i < decoders->count && !found; ++i) {
        auto *decoder = static_cast<r_decoder *>(decoders->items[i]);
        if (decoder->protocol_number == static_cast<unsigned>(n)) {
            found = decoder;
        }
    }
    if (!found) {
        print_logf(LOG_ERROR, "Protocol", "Unknown protocol number %u.", static_cast<unsigned>(n));
        exit(1);
    }
    void *single[2] = {found, nullptr};
    ptr_list one = {single, 2, 1};
    return decode_test_code(cfg, &one, end + 1);
}

[[noreturn]] void run_test_data(r_config *cfg)
{
    const char *arg = cfg->test_data;
    FILE *in = nullptr;
    if (strcmp(arg, "-") == 0) {
        print_log(LOG_CRITICAL, "Input", "Reading test data from stdin");
        in = stdin;
    }
    else if (arg[0] == '@') {
        print_logf(LOG_CRITICAL, "Input", "Reading test data from \"%s\"", arg + 1);
        in = fopen(arg + 1, "r");
        if (!in) {
            print_logf(LOG_ERROR, "Input", "Failed to open %s", arg);
            exit(1);
        }
    }
    else {
        int events = decode_test_code(cfg, &cfg->demod->active_decoders, arg);
        r_free_cfg(cfg);
        exit(events > 0 ? 0 : 1);
    }

    char line[8192];
    int result = 0;
    bool too_long = false;
    while (read_test_line(in, line, sizeof(line), &too_long)) {
        if (too_long) {
            print_logf(LOG_ERROR, "Input", "Test data line longer than %zu characters skipped", sizeof(line) - 2);
            result = 0;
            continue;
        }
        if (cfg->verbosity > 4) {
            print_logf(LOG_NOTICE, "Input", "Processing test data \"%s\"...", line);
        }
        if (line[0] == '[') {
            result = decode_numbered_line(cfg, line);
        }
        else {
            result = decode_test_code(cfg, &cfg->demod->active_decoders, line);
        }
    }
    if (in != stdin) {
        fclose(in);
    }
    r_free_cfg(cfg);
    exit(result > 0 ? 0 : 1);
}

// First pass: any -c, even without its value, means no default configuration file.
bool command_line_has_conf(int argc, char **argv)
{
    opterr = 0;
    optind = 0;
    int opt;
    bool found = false;
    while ((opt = getopt(argc, argv, OPTSTRING)) != -1) {
        if (opt == 'c' || (opt == '?' && optopt == 'c')) {
            found = true;
            break;
        }
    }
    opterr = 1;
    return found;
}

void read_default_conf(r_config *cfg)
{
    for (const char *const *p = compat_get_default_conf_paths(); p && *p; ++p) {
        fprintf(stderr, "Trying conf file at \"%s\"...\n", *p);
        if (hasconf(*p)) {
            fprintf(stderr, "Reading conf from \"%s\".\n", *p);
            parse_conf_file(cfg, *p);
            break;
        }
    }
}

void derive_settings(r_config *cfg)
{
    if (!cfg->frequencies) {
        cfg->freq_list[0] = DEFAULT_FREQUENCY;
        cfg->frequencies = 1;
    }
    cfg->center_frequency = cfg->freq_list[cfg->freq_index];
    if (cfg->frequencies > 1 && !cfg->hop_times) {
        cfg->hop_intervals[0] = DEFAULT_HOP_TIME;
        cfg->hop_times = 1;
    }
}
} // namespace

int ismwave_main(int argc, char **argv)
{
    r_config *cfg = &g_cfg;

    fprintf(stderr, "%s\n", version_string());
    fprintf(stderr, "Use -h for usage help and see README.md for documentation.\n");
    r_init_cfg(cfg);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);

    if (!command_line_has_conf(argc, argv)) {
        read_default_conf(cfg);
    }

    optind = 0;
    int opt;
    while ((opt = getopt(argc, argv, OPTSTRING)) != -1) {
        if (opt == '?') {
            parse_conf_option(cfg, optopt, nullptr);
        }
        else {
            parse_conf_option(cfg, opt, optarg);
        }
    }

    derive_settings(cfg);
    for (int i = optind; i < argc; ++i) {
        add_infile(cfg, argv[i]);
    }

    if (cfg->report_time == REPORT_TIME_DEFAULT) {
        cfg->report_time = cfg->input_files.count ? REPORT_TIME_SAMPLES : REPORT_TIME_DATE;
    }
    if (cfg->report_time_utc) {
        setenv("TZ", "UTC+0", 1);
        tzset();
    }

    if (!cfg->output_list.count) {
        add_kv_output(cfg, nullptr);
    }
    else if (!cfg->log_output_given) {
        fprintf(stderr, "Use \"-F log\" if you want any messages, warnings, and errors in the console.\n");
    }
    r_redirect_logging(cfg);

    if (!cfg->skip_default_decoders) {
        register_all_protocols(cfg, 0);
    }
    ptr_list *decoders = &cfg->demod->active_decoders;
    for (unsigned i = 0; i < decoders->count; ++i) {
        if (static_cast<r_decoder *>(decoders->items[i])->modulation >= FSK_DEMOD_MIN_VAL) {
            cfg->demod->fm_demod_enabled = 1;
        }
    }

    char protocols[1024];
    format_protocol_list(cfg, protocols, sizeof(protocols));
    print_logf(LOG_CRITICAL, "Protocols", "Registered %u out of %u device decoding protocols%s",
            decoders->count, cfg->catalogue_size, protocols);

    char const **well_known = well_known_output_fields(cfg);
    start_outputs(cfg, well_known);
    free(well_known);

    if (cfg->out_block_size < MINIMAL_BUF_LENGTH || cfg->out_block_size > MAXIMAL_BUF_LENGTH) {
        print_logf(LOG_ERROR, "Block Size", "Output block size wrong value, falling back to default (%d)", DEFAULT_BUF_LENGTH);
        print_logf(LOG_ERROR, "Block Size", "Minimal length: %d", MINIMAL_BUF_LENGTH);
        print_logf(LOG_ERROR, "Block Size", "Maximal length: %d", MAXIMAL_BUF_LENGTH);
        cfg->out_block_size = DEFAULT_BUF_LENGTH;
    }

    if (cfg->test_data) {
        run_test_data(cfg);
    }
    if (cfg->input_files.count) {
        fprintf(stderr, "Reading input files is not available yet.\n");
        r_free_cfg(cfg);
        return 1;
    }
    fprintf(stderr, "Live reception is not available yet.\n");
    r_free_cfg(cfg);
    return 1;
}
