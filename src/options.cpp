// Options: every option letter and its configuration-file keyword reach the
// configuration through parse_conf_option, which also prints the help texts.
#include "options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "confparse.h"
#include "help_texts.h"
#include "optparse.h"
#include "term_ctl.h"

namespace {
// A file that includes itself, directly or through others, must end somewhere.
constexpr int MAX_CONF_NESTING = 8;
int conf_nesting = 0;

// Every option letter has a keyword of the same meaning in configuration files.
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

[[noreturn]] void not_available(const char *what)
{
    fprintf(stderr, "%s is not available yet.\n", what);
    exit(1);
}

// "-R" numbers: a whole decimal number with an optional ":args" after it.
bool parse_protocol_number(const char *arg, long *out)
{
    int n = 0;
    const char *end = nullptr;
    if (atoi_checked(arg, &n, &end) != 0 || (*end && *end != ':')) {
        return false;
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
    if (decoder_is_pending(slot)) {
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
        not_available("The MQTT output");
    }
    else if (strncmp(arg, "influx", 6) == 0) {
        not_available("The InfluxDB output");
    }
    else if (strncmp(arg, "syslog", 6) == 0) {
        not_available("The syslog output");
    }
    else if (strncmp(arg, "http", 4) == 0) {
        not_available("The HTTP server");
    }
    else if (strncmp(arg, "trigger", 7) == 0) {
        not_available("The trigger output");
    }
    else if (strncmp(arg, "null", 4) == 0) {
        add_null_output(cfg, arg_param(arg));
    }
    else if (strncmp(arg, "rtl_tcp", 7) == 0) {
        not_available("The rtl_tcp server");
    }
    else {
        fprintf(stderr, "Invalid output format %s\n", arg);
        usage(1);
    }
}

// -M time[:opt[:opt...]]; each option is recognised by its beginning.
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
    for (const char *p = arg_param(arg); p; p = strchr(p, ':') ? strchr(p, ':') + 1 : nullptr) {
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
        cfg->report_noise = atoiv(arg + 5, 10);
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
        cfg->next_stats_at = time(nullptr) + cfg->stats_interval;
    }
    else if (!strncasecmp(arg, "replay", 6)) {
        cfg->replay_speed = atobv(arg_param(arg), 1);
    }
    else {
        cfg->report_meta = atobv(arg, 1);
    }
}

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
        r_decoder const &d = devices[i];
        if (d.disabled > 2 || decoder_is_pending(&d)) {
            continue;
        }
        fprintf(stderr, "    [%02u]%c %s\n", i + 1, d.disabled ? '*' : ' ', d.name);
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
    char *conf = readconf(path);
    if (!conf) {
        return;
    }
    // option values point into the text, so it stays for the rest of the run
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
            term_help_printf("%s", help::device_help_text);
            exit(0);
        }
        cfg->dev_query = arg;
        break;
    case 'g':
        if (!arg) {
            term_help_printf("%s", help::gain_help_text);
            exit(0);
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
        if (cfg->frequencies < static_cast<int>(MAX_FREQS)) {
            uint32_t freq = atouint32_metric(arg, "-f: ");
            if (freq > 800000000 && cfg->samp_rate == DEFAULT_SAMPLE_RATE) {
                cfg->samp_rate = 1000000;
                fprintf(stderr, "\nNew defaults active, use \"-Y classic -s 250k\" for the old defaults!\n\n");
            }
            cfg->freq_list[cfg->frequencies++] = freq;
        }
        else {
            fprintf(stderr, "Max number of frequencies reached %d\n", MAX_FREQS);
        }
        break;
    case 'H':
        if (cfg->hop_times < static_cast<int>(MAX_FREQS)) {
            cfg->hop_intervals[cfg->hop_times++] = atoi_time(arg, "-H: ");
        }
        else {
            fprintf(stderr, "Max number of hop times reached %d\n", MAX_FREQS);
        }
        break;
    case 'p':
        cfg->ppm_error = atobv(arg, 0);
        break;
    case 's': {
        uint32_t rate = atouint32_metric(arg, "-s: ");
        if (rate == 0) {
            // every sample count is derived from the rate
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
        not_available("The flexible decoder (-X)");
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
    case 'n':
        cfg->samples_to_read = atouint32_metric(arg, "-n: ");
        break;
    case 'a':
        not_available("The text signal analyzer (-a)");
    case 'A':
        cfg->demod->analyze_pulses = atobv(arg, 1);
        break;
    case 'I':
        fprintf(stderr, "include_only (-I) is deprecated. Use -S none|all|unknown|known\n");
        exit(1);
    case 'r':
        if (!arg) {
            not_available("Reading input files (-r)");
        }
        add_infile(cfg, arg);
        break;
    case 'w':
        if (!arg) {
            not_available("Sample dumps (-w)");
        }
        add_dumper(cfg, arg, 0);
        break;
    case 'W':
        if (!arg) {
            not_available("Sample dumps (-W)");
        }
        add_dumper(cfg, arg, 1);
        break;
    case 'S':
        if (!arg) {
            usage(1);
        }
        not_available("Signal auto save (-S)");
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
        not_available("Pulse detector settings (-Y)");
    case 'F':
        if (!arg) {
            term_help_printf("%s", help::output_help_text);
            exit(0);
        }
        add_output(cfg, arg);
        break;
    case 'K':
        if (!arg) {
            term_help_printf("%s", help::tag_help_text);
            exit(0);
        }
        not_available("Data tags (-K)");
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
            term_help_printf("%s", help::meta_help_text);
            exit(0);
        }
        parse_meta(cfg, arg);
        break;
    default:
        usage(1);
    }
}

