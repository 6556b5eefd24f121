// ismwave_gen: writes test recordings of known transmissions. See
// gen_help_text() for the options and the line code conventions.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gen_signal.h"
#include "logger.h"

namespace {

// The demodulators behind am.s16 and fm.s16 report their filter setup as a
// notice; only warnings and worse concern the user of this tool.
void warnings_only(log_level level, const char *src, const char *msg, void *)
{
    if (level <= LOG_WARNING) {
        fprintf(stderr, "%s: %s\n", src, msg);
    }
}

// The receiver takes rate and frequency from the file name and falls back to
// its own defaults; say what to pass when the name does not state them.
void hint_unstated(const gen_params &p, const file_info &info)
{
    if (info.sample_rate == 0 && p.sample_rate != 250000) {
        fprintf(stderr, "ismwave_gen: the file name states no sample rate; read it with -s %u\n", p.sample_rate);
    }
    if (info.center_frequency == 0 && p.center_frequency != 433920000) {
        fprintf(stderr, "ismwave_gen: the file name states no frequency; read it with -f %u\n", p.center_frequency);
    }
}

} // namespace

int main(int argc, char **argv)
{
    gen_params p;
    std::string err;
    switch (gen_parse_args(argc, argv, &p, &err)) {
    case GEN_PARSE_HELP:
        fputs(gen_help_text(), stdout);
        return 0;
    case GEN_PARSE_ERROR:
        fprintf(stderr, "ismwave_gen: %s\nTry ismwave_gen --help\n", err.c_str());
        return 1;
    case GEN_PARSE_OK:
        break;
    }
    r_logger_set_log_handler(warnings_only, nullptr);

    // widths carry no test code: parsing them as one would only warn about the commas
    gen_rows rows = p.code == GEN_WIDTHS ? gen_rows{} : gen_parse_rows(p.rows);
    if (!gen_check_rows(p, rows, &err)) {
        fprintf(stderr, "ismwave_gen: %s\n", err.c_str());
        return 1;
    }
    std::vector<gen_run> runs;
    if (!gen_build_runs(p, gen_encode_message(p, rows), &runs, &err)) {
        fprintf(stderr, "ismwave_gen: %s\n", err.c_str());
        return 1;
    }

    file_info info;
    file_info_clear(&info);
    uint32_t format = file_info_parse_filename(&info, p.out_spec);
    hint_unstated(p, info);

    bool to_stdout = strcmp(info.path, "-") == 0;
    FILE *out = to_stdout ? stdout : fopen(info.path, "wb");
    if (!out) {
        fprintf(stderr, "ismwave_gen: cannot create \"%s\": %s\n", info.path, strerror(errno));
        return 1;
    }
    bool ok = gen_write(p, format, runs, out);
    if (fflush(out) != 0) {
        ok = false;
    }
    if (!to_stdout && fclose(out) != 0) {
        ok = false;
    }
    if (!ok) {
        fprintf(stderr, "ismwave_gen: writing \"%s\" failed: %s\n", info.path, strerror(errno));
        return 1;
    }
    return 0;
}
