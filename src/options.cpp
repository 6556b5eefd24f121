// Options: every option letter and its configuration-file keyword reach the
// configuration through parse_conf_option, which also prints the help texts.
// An unusable value ends the program here, with status 1, before anything has
// been opened or started.
#include "options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "am_analyze.h"
#include "confparse.h"
#include "devices/flex.h"
#include "help_texts.h"
#include "list.h"
#include "logger.h"
#include "optparse.h"
#include "samp_grab.h"
#include "term_ctl.h"

namespace {
// A file that includes itself, directly or through others, must end somewhere.
constexpr int MAX_CONF_NESTING = 8;
int conf_nesting = 0;
// Option values point into the configuration texts, so every text read stays
// for the whole run.
ptr_list conf_texts;
} // namespace

const conf_keywords conf_keyword_table[] = {
        {"help", 'h'},
        {"verbose", 'v'},
        {"version", 'V'},
        {"config_file", 'c'},
        {"report_meta", 'M'},
        {"device", 'd'},
        {"settings", 't'},
        {"gain", 'g'},
        {"frequency", 'f'},
        {"hop_interval", 'H'},
        {"ppm_error", 'p'},
        {"sample_rate", 's'},
        {"protocol", 'R'},
        {"decoder", 'X'},
        {"register_all", 'G'},
        {"out_block_size", 'b'},
        {"level_limit", 'l'},
        {"samples_to_read", 'n'},
        {"analyze", 'a'},
        {"analyze_pulses", 'A'},
        {"include_only", 'I'},
        {"read_file", 'r'},
        {"write_file", 'w'},
        {"overwrite_file", 'W'},
        {"signal_grabber", 'S'},
        {"override_short", 'z'},
        {"override_long", 'x'},
        {"pulse_detect", 'Y'},
        {"output", 'F'},
        {"output_tag", 'K'},
        {"convert", 'C'},
        {"duration", 'T'},
        {"test_data", 'y'},
        {"stop_after_successful_events", 'E'},
        {nullptr, 0},
};

namespace {
[[noreturn]] void print_help(const char *text)
{
    term_help_printf("%s", text);
    exit(0);
}

// --- decoder selection ---------------------------------------------------------

// "-R" numbers: a decimal number, then the end (blanks allowed, as a value
// in a configuration file keeps them) or the decoder arguments after ":" or ",".
bool parse_protocol_number(const char *arg, long *out)
{
    int n = 0;
    const char *end = nullptr;
    if (atoi_checked(arg, &n, &end) != 0) {
        return false;
    }
    if (*end != ':' && *end != ',') {
        while (*end == ' ' || *end == '\t') {
            ++end;
        }
        if (*end) {
            return false;
        }
    }
    *out = n;
    return true;
}

void select_protocols(r_config *cfg, char *arg)
{
    if (*arg == 'v') {
        return; // a decoder verbosity without a number
    }
    long n = 0;
    unsigned count = cfg->catalogue_size;
    if (!parse_protocol_number(arg, &n)) {
        fprintf(stderr, "Protocol number specified (%s) is invalid\n\n", arg);
        help_protocols(cfg->catalogue, count, 1);
    }
    if (n > static_cast<long>(count) || -n > static_cast<long>(count)) {
        fprintf(stderr, "Protocol number specified (%ld) is larger than number of protocols\n\n", n);
        help_protocols(cfg->catalogue, count, 1);
    }
    if (n == 0) {
        cfg->skip_default_decoders = 1;
        fprintf(stderr, "Disabling all device decoders.\n");
        unregister_all_protocols(cfg);
        return;
    }
    r_decoder *slot = catalogue_lookup(cfg, static_cast<unsigned>(n > 0 ? n : -n));
    if (slot->disabled > 2) {
        fprintf(stderr, "Protocol number specified (%ld) is invalid\n\n", n);
        help_protocols(cfg->catalogue, count, 1);
    }
    // a decoder that is not built cannot be enabled; removing it from the
    // default set, which never holds it, is fine
    if (n > 0 && decoder_is_pending(slot)) {
        fprintf(stderr, "Protocol number specified (%ld) is not available yet\n\n", n);
        help_protocols(cfg->catalogue, count, 1);
    }
    if (n > 0) {
        cfg->skip_default_decoders = 1;
        register_protocol(cfg, slot, arg_param(arg));
    }
    else {
        if (!cfg->skip_default_decoders) {
            register_all_protocols(cfg, 0);
        }
        cfg->skip_default_decoders = 1;
        unregister_protocol(cfg, slot);
    }
}

// --- outputs ---------------------------------------------------------------------

void add_output(r_config *cfg, char *arg)
{
    if (strncmp(arg, "json", 4) == 0) {
        add_json_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "csv", 3) == 0) {
        add_csv_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "log", 3) == 0) {
        add_log_output(cfg, arg_param(arg));
        cfg->log_output_given = 1;
    }
    else if (strncmp(arg, "kv", 2) == 0) {
        add_kv_output(cfg, arg_param(arg));
        cfg->log_output_given = 1;
    }
    else if (strncmp(arg, "mqtt", 4) == 0) {
        add_mqtt_output(cfg, arg);
    }
    else if (strncmp(arg, "influx", 6) == 0) {
        add_influx_output(cfg, arg);
    }
    else if (strncmp(arg, "syslog", 6) == 0) {
        add_syslog_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "http", 4) == 0) {
        add_http_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "trigger", 7) == 0) {
        add_trigger_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "null", 4) == 0) {
        add_null_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "rtl_tcp", 7) == 0) {
        add_rtltcp_output(cfg, arg_param(arg));
    }
    else {
        fprintf(stderr, "Invalid output format %s\n", arg);
        usage(1);
    }
}

// --- meta data -------------------------------------------------------------------

// -M time[:opt[:opt...]]; each option is recognised by its beginning. The
// next option is found as any parameter is, so a "," where a ":" belongs
// leaves the rest as one option, which is then unknown.
void parse_time_meta(r_config *cfg, const char *arg)
{
    struct time_option {
        const char *prefix;
        int *field;
        int value;
    };
    const time_option options[] = {
            {"0", &cfg->report_time, REPORT_TIME_OFF},
            {"notz", &cfg->report_time_tz, 0}, // before "no"
            {"no", &cfg->report_time, REPORT_TIME_OFF},
            {"off", &cfg->report_time, REPORT_TIME_OFF},
            {"1", &cfg->report_time, REPORT_TIME_DATE},
            {"yes", &cfg->report_time, REPORT_TIME_DATE},
            {"on", &cfg->report_time, REPORT_TIME_DATE},
            {"rel", &cfg->report_time, REPORT_TIME_SAMPLES},
            {"unix", &cfg->report_time, REPORT_TIME_UNIX},
            {"iso", &cfg->report_time, REPORT_TIME_ISO},
            {"usec", &cfg->report_time_hires, 1},
            {"sec", &cfg->report_time_hires, 0},
            {"tz", &cfg->report_time_tz, 1},
            {"utc", &cfg->report_time_utc, 1},
            {"local", &cfg->report_time_utc, 0},
    };
    cfg->report_time = REPORT_TIME_DATE;
    for (const char *p = arg_param(arg); p; p = arg_param(p)) {
        if (*p == ':' || !*p) {
            continue; // an empty option changes nothing
        }
        const time_option *hit = nullptr;
        for (time_option const &o : options) {
            if (!strncasecmp(p, o.prefix, strlen(o.prefix))) {
                hit = &o;
                break;
            }
        }
        if (!hit) {
            // an invalid value is a failure, unlike a request for help
            fprintf(stderr, "Unknown time format option: %s\n", p);
            term_help_printf("%s", help::meta_help_text);
            exit(1);
        }
        *hit->field = hit->value;
    }
}

void parse_meta(r_config *cfg, char *arg)
{
    if (!strncasecmp(arg, "time", 4)) {
        parse_time_meta(cfg, arg);
    }
    else if (!strcasecmp(arg, "reltime")) {
        cfg->report_time = REPORT_TIME_SAMPLES;
    }
    else if (!strcasecmp(arg, "notime")) {
        cfg->report_time = REPORT_TIME_OFF;
    }
    else if (!strcasecmp(arg, "hires")) {
        cfg->report_time_hires = 1;
    }
    else if (!strcasecmp(arg, "utc")) {
        cfg->report_time_utc = 1;
    }
    else if (!strcasecmp(arg, "noutc")) {
        cfg->report_time_utc = 0;
    }
    else if (!strcasecmp(arg, "protocol")) {
        cfg->report_protocol = 1;
    }
    else if (!strcasecmp(arg, "noprotocol")) {
        cfg->report_protocol = 0;
    }
    else if (!strcasecmp(arg, "level")) {
        cfg->report_meta = 1;
    }
    else if (!strncasecmp(arg, "noise", 5)) {
        cfg->report_noise = atoiv(arg_param(arg), 10);
    }
    else if (!strcasecmp(arg, "bits")) {
        cfg->verbose_bits = 1;
    }
    else if (!strcasecmp(arg, "description")) {
        cfg->report_description = 1;
    }
    else if (!strcasecmp(arg, "newmodel")) {
        fprintf(stderr, "newmodel option (-M) is deprecated.\n");
    }
    else if (!strcasecmp(arg, "oldmodel")) {
        fprintf(stderr, "oldmodel option (-M) is deprecated.\n");
    }
    else if (!strncasecmp(arg, "stats", 5)) {
        char *level = arg_param(arg);
        char *interval = level ? arg_param(level) : nullptr;
        cfg->report_stats = atoiv(level, 1);
        cfg->stats_interval = atoiv(interval, 600);
        // an interval below one second cannot be kept: no periodic report then
        if (cfg->stats_interval < 1) {
            cfg->stats_interval = 0;
            cfg->next_stats_at = 0;
        }
        else {
            cfg->next_stats_at = time(nullptr) + cfg->stats_interval;
        }
    }
    else if (!strncasecmp(arg, "replay", 6)) {
        cfg->replay_speed = atobv(arg_param(arg), 1);
    }
    else {
        cfg->report_meta = atobv(arg, 1);
    }
}

// --- pulse detector --------------------------------------------------------------

// Levels are dB relative to full scale: above 0 dB nothing can be detected
// and below -99 dB lies nothing an 8- or 16-bit receiver can tell from noise,
// while the conversions to signal units overflow on absurd values. So the
// detection and minimum levels are held to -99..0 dB and the SNR to 0..99 dB.
float clamp_db(double db, double lowest, double highest)
{
    if (db < lowest) {
        return static_cast<float>(lowest);
    }
    if (db > highest) {
        return static_cast<float>(highest);
    }
    return static_cast<float>(db);
}

void parse_pulse_detect(r_config *cfg, const char *arg)
{
    demod_state *demod = cfg->demod;
    for (const char *p = arg; p && *p; p = kwargs_skip(p)) {
        const char *val = nullptr;
        if (kwargs_match(p, "autolevel", &val)) {
            demod->auto_level = static_cast<float>(atoiv(val, 1));
        }
        else if (kwargs_match(p, "squelch", &val)) {
            demod->squelch_margin = static_cast<float>(atoiv(val, 1));
        }
        else if (kwargs_match(p, "auto", &val)) {
            cfg->fsk_pulse_detect_mode = 2;
        }
        else if (kwargs_match(p, "classic", &val)) {
            cfg->fsk_pulse_detect_mode = 0;
        }
        else if (kwargs_match(p, "minmax", &val)) {
            cfg->fsk_pulse_detect_mode = 1;
        }
        else if (kwargs_match(p, "ampest", &val)) {
            demod->magnitude_estimator = 0;
        }
        else if (kwargs_match(p, "verbose", &val)) {
            demod->detector_verbosity++;
        }
        else if (kwargs_match(p, "magest", &val)) {
            demod->magnitude_estimator = 1;
        }
        else if (kwargs_match(p, "level", &val)) {
            demod->level_limit = clamp_db(arg_float(val, "-Y level: "), -99.0, 0.0);
        }
        else if (kwargs_match(p, "minlevel", &val)) {
            demod->min_level = clamp_db(arg_float(val, "-Y minlevel: "), -99.0, 0.0);
        }
        else if (kwargs_match(p, "minsnr", &val)) {
            demod->min_snr = clamp_db(arg_float(val, "-Y minsnr: "), 0.0, 99.0);
        }
        else if (kwargs_match(p, "filter", &val)) {
            double cutoff = arg_float(val, "-Y filter: ");
            // Below 1 the cut-off is relative to the sample rate, from 1 on a
            // time constant or a frequency; no reading allows a negative value.
            // 0 leaves the choice to the FSK detector.
            if (cutoff < 0.0) {
                fprintf(stderr, "-Y filter: cutoff must be 0 (automatic) or positive (%f)\n", cutoff);
                exit(1);
            }
            // no sample rate reaches beyond this, so neither can a frequency
            if (cutoff > 4294967295.0) {
                fprintf(stderr, "-Y filter: number argument too big (%f)\n", cutoff);
                exit(1);
            }
            demod->lowpass_cutoff = static_cast<float>(cutoff);
        }
        else {
            fprintf(stderr, "Unknown pulse detector setting: %s\n", p);
            usage(1);
        }
    }
}

// --- small settings --------------------------------------------------------------

void set_conversion(r_config *cfg, const char *arg)
{
    if (!arg) {
        usage(1);
    }
    if (strcmp(arg, "native") == 0) {
        cfg->conversion_mode = CONVERT_NATIVE;
    }
    else if (strcmp(arg, "si") == 0) {
        cfg->conversion_mode = CONVERT_SI;
    }
    else if (strcmp(arg, "customary") == 0) {
        cfg->conversion_mode = CONVERT_CUSTOMARY;
    }
    else {
        fprintf(stderr, "Invalid conversion mode %s\n", arg);
        usage(1);
    }
}

void set_grab_mode(r_config *cfg, const char *arg)
{
    if (!arg) {
        usage(1);
    }
    if (!strcasecmp(arg, "all")) {
        cfg->grab_mode = 1;
    }
    else if (!strcasecmp(arg, "unknown")) {
        cfg->grab_mode = 2;
    }
    else if (!strcasecmp(arg, "known")) {
        cfg->grab_mode = 3;
    }
    else {
        cfg->grab_mode = atobv(arg, 1);
    }
    if (cfg->grab_mode && !cfg->demod->grabber) {
        cfg->demod->grabber = samp_grab_create(3145728);
    }
}

void add_frequency(r_config *cfg, const char *arg)
{
    uint32_t freq = atouint32_metric(arg, "-f: ");
    if (cfg->frequencies >= static_cast<int>(MAX_FREQS)) {
        fprintf(stderr, "Max number of frequencies reached %d\n", MAX_FREQS);
        return;
    }
    if (freq > 800000000 && cfg->samp_rate == DEFAULT_SAMPLE_RATE) {
        cfg->samp_rate = 1000000;
        fprintf(stderr, "\nNew defaults active, use \"-Y classic -s 250k\" for the old defaults!\n\n");
    }
    cfg->freq_list[cfg->frequencies++] = freq;
}

void add_hop_interval(r_config *cfg, const char *arg)
{
    int interval = atoi_time(arg, "-H: ");
    // the hop rule runs once per block and counts whole seconds
    if (interval < 1) {
        fprintf(stderr, "-H: hop interval must be at least 1 second (%d)\n", interval);
        exit(1);
    }
    if (cfg->hop_times >= static_cast<int>(MAX_FREQS)) {
        fprintf(stderr, "Max number of hop times reached %d\n", MAX_FREQS);
        return;
    }
    cfg->hop_intervals[cfg->hop_times++] = interval;
}

// Anything starting a word of "help", in any case, asks the flexible
// decoder for its help text.
bool is_flex_help(const char *arg)
{
    size_t len = strlen(arg);
    return len <= 4 && !strncasecmp(arg, "help", len);
}
} // namespace

void usage(int exit_code)
{
    term_help_printf(help::usage_text, DEFAULT_FREQUENCY, DEFAULT_HOP_TIME, DEFAULT_SAMPLE_RATE);
    exit(exit_code);
}

void help_protocols(r_decoder *devices, unsigned num_devices, int exit_code)
{
    term_help_printf("\t\t= Supported device protocols =\n");
    for (unsigned i = 0; i < num_devices; ++i) {
        protocol_entry const slot = protocol_entry_of(&devices[i]);
        if (!slot.decoding) {
            continue;
        }
        fprintf(stderr, "    [%02u]%c %s\n", i + 1, slot.enabled_by_default ? ' ' : '*', slot.decoder->name);
    }
    fprintf(stderr, "\n* Disabled by default, use -R n or a conf file to enable\n");
    exit(exit_code);
}

void parse_conf_file(r_config *cfg, const char *path)
{
    if (!path || !*path || strcmp(path, "null") == 0 || strcmp(path, "0") == 0) {
        return;
    }
    if (conf_nesting >= MAX_CONF_NESTING) {
        fprintf(stderr, "Configuration files nested too deeply (more than %d) at \"%s\"\n", MAX_CONF_NESTING, path);
        exit(1);
    }
    size_t size = 0;
    char *conf = readconf(path, &size);
    if (!conf) {
        return;
    }
    // the text ends at its first NUL: what follows would be lost unnoticed
    if (const char *nul = static_cast<const char *>(memchr(conf, '\0', size))) {
        unsigned line = 1;
        for (const char *p = conf; p < nul; ++p) {
            line += *p == '\n';
        }
        fprintf(stderr, "NUL byte in line %u of configuration file \"%s\", exiting\n", line, path);
        exit(1);
    }
    list_push(&conf_texts, conf);
    ++conf_nesting;
    char *cursor = conf;
    char *value = nullptr;
    int opt;
    while ((opt = getconf(&cursor, conf_keyword_table, &value)) != -1) {
        parse_conf_option(cfg, opt, value);
    }
    --conf_nesting;
}

void parse_conf_option(r_config *cfg, int opt, char *arg)
{
    if (arg && (strcmp(arg, "help") == 0 || strcmp(arg, "?") == 0)) {
        arg = nullptr; // the option then prints its help text
    }

    switch (opt) {
    case 'h':
        usage(0);
    case 'V':
        exit(0); // the version line was printed at start
    case 'v':
        if (!arg) {
            cfg->verbosity++;
        }
        else {
            cfg->verbosity = atobv(arg, 1);
        }
        break;
    case 'c':
        parse_conf_file(cfg, arg);
        break;
    case 'd':
        if (!arg) {
            print_help(help::device_help_text);
        }
        cfg->dev_query = arg;
        break;
    case 'g':
        if (!arg) {
            print_help(help::gain_help_text);
        }
        set_gain_str(cfg, arg);
        break;
    case 't':
        if (!arg || *arg == '-') {
            fprintf(stderr, "test_mode (-t) is deprecated. Use -S none|all|unknown|known\n");
            exit(1);
        }
        cfg->settings_str = arg;
        break;
    case 'f':
        add_frequency(cfg, arg);
        break;
    case 'H':
        add_hop_interval(cfg, arg);
        break;
    case 'p':
        cfg->ppm_error = atobv(arg, 0);
        break;
    case 's': {
        uint32_t rate = atouint32_metric(arg, "-s: ");
        if (rate == 0) {
            // every sample count and time is derived from the rate
            fprintf(stderr, "-s: sample rate must be above 0\n");
            exit(1);
        }
        cfg->samp_rate = rate;
        break;
    }
    case 'R':
        if (!arg) {
            help_protocols(cfg->catalogue, cfg->catalogue_size, 0);
        }
        select_protocols(cfg, arg);
        break;
    case 'X':
        if (!arg || is_flex_help(arg)) {
            print_help(help::flex_help_text);
        }
        if (r_decoder *definition = flex_create_device(arg)) {
            // The instance is a copy of the definition and takes over its
            // parameter block; the definition record itself is done with.
            char no_args[] = "";
            register_protocol(cfg, definition, no_args);
            free(definition);
        }
        break;
    case 'G':
        fprintf(stderr, "register_all (-G) is deprecated. Use -R or a config file to enable additional protocols.\n");
        exit(1);
    case 'b':
        cfg->out_block_size = atouint32_metric(arg, "-b: ");
        break;
    case 'l': {
        int v = atoiv(arg, 0);
        if (v <= 0) {
            v = 1000;
        }
        fprintf(stderr, "\n\tLevel limit has changed from \"-l %d\" to \"-Y level=%.1f\" in dB.\n\n", v, 10 * log10(v) - 42.1442);
        exit(1);
    }
    case 'n': {
        uint32_t samples = atouint32_metric(arg, "-n: ");
        if (samples > 2147483647u) {
            fprintf(stderr, "-n: number argument too big (%f)\n", static_cast<double>(samples));
            exit(1);
        }
        cfg->samples_to_read = samples;
        break;
    }
    case 'a':
        if (atobv(arg, 1) != 4 || cfg->demod->analyzer) {
            fprintf(stderr, "\n\tUse -a for testing only. Enable with -a 4 if you really mean it.\n\n");
            exit(1);
        }
        cfg->demod->analyzer = am_analyze_create();
        break;
    case 'A':
        cfg->demod->analyze_pulses = atobv(arg, 1);
        break;
    case 'I':
        fprintf(stderr, "include_only (-I) is deprecated. Use -S none|all|unknown|known\n");
        exit(1);
    case 'r':
        if (!arg) {
            print_help(file_info_read_help());
        }
        add_infile(cfg, arg);
        break;
    case 'w':
        if (!arg) {
            print_help(file_info_write_help());
        }
        add_dumper(cfg, arg, 0);
        break;
    case 'W':
        if (!arg) {
            print_help(file_info_write_help());
        }
        add_dumper(cfg, arg, 1);
        break;
    case 'S':
        set_grab_mode(cfg, arg);
        break;
    case 'z':
        fprintf(stderr, "override_short (-z) is deprecated.\n");
        break;
    case 'x':
        fprintf(stderr, "override_long (-x) is deprecated.\n");
        break;
    case 'Y':
        if (!arg) {
            usage(1);
        }
        parse_pulse_detect(cfg, arg);
        break;
    case 'F':
        if (!arg) {
            print_help(help::output_help_text);
        }
        add_output(cfg, arg);
        break;
    case 'K':
        if (!arg) {
            print_help(help::tag_help_text);
        }
        add_data_tag(cfg, arg);
        break;
    case 'C':
        set_conversion(cfg, arg);
        break;
    case 'T':
        cfg->duration = atoi_time(arg, "-T: ");
        if (cfg->duration < 1) {
            fprintf(stderr, "Duration '%s' not a positive number; will continue indefinitely\n", arg);
        }
        break;
    case 'y':
        cfg->test_data = arg;
        break;
    case 'E':
        if (arg && strcmp(arg, "hop") == 0) {
            cfg->after_successful_events_flag = 2;
        }
        else if (arg && strcmp(arg, "quit") == 0) {
            cfg->after_successful_events_flag = 1;
        }
        else {
            cfg->after_successful_events_flag = atobv(arg, 1);
        }
        break;
    case 'D':
        fprintf(stderr, "debug option (-D) is deprecated. See -v to increase verbosity\n");
        break;
    case 'q':
        fprintf(stderr, "quiet option (-q) is default and deprecated. See -v to increase verbosity\n");
        break;
    case 'm':
        fprintf(stderr, "sample mode option is deprecated.\n");
        usage(1);
    case 'U':
        fprintf(stderr, "UTC mode option (-U) is deprecated. Please use \"-M utc\".\n");
        exit(1);
    case 'M':
        if (!arg) {
            print_help(help::meta_help_text);
        }
        parse_meta(cfg, arg);
        break;
    default:
        usage(1);
    }
}
