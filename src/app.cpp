// Program entry. Reads the default configuration file and the command line,
// derives what the options left open, sets up outputs and decoders, and runs
// exactly one mode: test data (-y), file input, or live reception.
#include "app.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include "am_analyze.h"
#include "compat_alarm.h"
#include "compat_time.h"
#include "fileformat.h"
#include "compat_paths.h"
#include "compat_signal.h"
#include "confparse.h"
#include "options.h"
#include "output_file.h"
#include "logger.h"
#include "net_mgr.h"
#include "optparse.h"
#include "pulse_analyzer.h"
#include "pulse_detect.h"
#include "pulse_slicer.h"
#include "r_util.h"
#include "rfraw.h"
#include "samp_grab.h"
#include "sample_loop.h"
#include "sdr.h"
#include "term_ctl.h"

// Builds one r_config from the defaults, a configuration file and the command line, then passes
// that same struct through every later step. ismwave_main fixes the order: options first, then
// derived settings, outputs, decoders and finally one mode. Test data and file input end the
// process themselves, so only run_live returns to the caller. Files and live reception both
// deliver their blocks as raw bytes with a sample size kept in cfg->demod, while text codes and
// pulse files skip the samples and go straight to the decoders.
r_config g_cfg;

namespace {
// Both getopt passes use this string, so they split the command line the same way; a colon marks
// an option that takes a value.
constexpr const char *OPTSTRING = "hVvqDc:x:z:p:a:AI:S:m:M:r:w:W:l:d:t:f:H:g:s:b:n:R:X:F:K:C:T:UGy:E:Y:";
} // namespace

// A process status keeps only its low 8 bits, so an uncapped 256 would reach the shell as 0, a
// success. Library errors are negative and are turned around: -5 gives 5, 300 gives 255.
int exit_status_of(int status)
{
    if (status < 0) {
        status = -status;
    }
    return status > 255 ? 255 : status;
}

namespace {
// Strips the line end; a line that did not fit the buffer is consumed to its end.
bool read_test_line(FILE *in, char *line, size_t size, bool *too_long)
{
    if (!fgets(line, static_cast<int>(size), in)) {
        return false;
    }
    size_t len = strlen(line);
    *too_long = false;
    if (len == size - 1 && line[len - 1] != '\n') {
        // a full buffer is only a long line if more follows: the last line of
        // a file may fill it exactly and end without a newline, or with the
        // line feed of a CR LF whose CR took the buffer's last place
        int c = fgetc(in);
        *too_long = c != EOF && !(c == '\n' && line[len - 1] == '\r');
        while (c != EOF && c != '\n') {
            c = fgetc(in);
        }
    }
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        line[--len] = '\0';
    }
    return true;
}

// A code that rfraw_check accepts is a pulse train and goes through the demodulators, as FSK when
// it has a second frequency estimate and as OOK otherwise. Other text is handed as bits to each
// decoder in the list, and their results are added up.
int decode_test_code(r_config *cfg, ptr_list *decoders, const char *code)
{
    if (rfraw_check(code)) {
        // Must start out zeroed, because rfraw_parse appends to whatever the package already
        // holds.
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
    // The number must run right up to the bracket, so "[12x]" is refused. Zero passes this test
    // but is never searched for, so "[0]" ends as an unknown protocol. Either error ends the whole
    // run, not just this line.
    if (atoi_checked(line + 1, &n, &end) != 0 || *end != ']' || n < 0) {
        print_logf(LOG_ERROR, "Protocol", "Bad protocol number %.5s.", line);
        exit(1);
    }
    ptr_list *decoders = &cfg->demod->active_decoders;
    r_decoder *found = nullptr;
    // decoders without a number (flexible and factory-made ones) cannot be named
    for (unsigned i = 0; i < decoders->count && !found && n > 0; ++i) {
        auto *decoder = static_cast<r_decoder *>(decoders->items[i]);
        if (decoder->protocol_number == static_cast<unsigned>(n)) {
            found = decoder;
        }
    }
    if (!found) {
        print_logf(LOG_ERROR, "Protocol", "Unknown protocol number %u.", static_cast<unsigned>(n));
        exit(1);
    }
    // A list of one on the stack that borrows the registered decoder: cfg still owns it, so
    // nothing may free this list or its item.
    void *single[2] = {found, nullptr};
    ptr_list one = {single, 2, 1};
    return decode_test_code(cfg, &one, end + 1);
}

[[noreturn]] void run_test_data(r_config *cfg)
{
    const char *arg = cfg->test_data;
    FILE *in = nullptr;
    write_vcd_headers(cfg);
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
        net_mgr_poll(cfg->mgr);
        int status = cfg->exit_status ? exit_status_of(cfg->exit_status) : events > 0 ? 0 : 1;
        r_free_cfg(cfg);
        exit(status);
    }

    char line[8192];
    int result = 0;
    bool too_long = false;
    // a stop (an output that failed or was closed) ends the input there
    while (!cfg->stop_requested && read_test_line(in, line, sizeof(line), &too_long)) {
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
        net_mgr_poll(cfg->mgr);
    }
    if (ferror(in)) {
        print_logf(LOG_ERROR, "Input", "Reading file \"%s\" failed: %s", in == stdin ? "<stdin>" : arg + 1, strerror(errno));
        exit(1);
    }
    if (in != stdin) {
        fclose(in);
    }
    int status = cfg->exit_status ? exit_status_of(cfg->exit_status) : result > 0 ? 0 : 1;
    r_free_cfg(cfg);
    exit(status);
}

constexpr uint32_t FILE_BLOCK_BYTES = DEFAULT_BUF_LENGTH;

// Float samples become signed 16-bit: clamped in floating point first so that
// out-of-range and NaN input cannot overflow the conversion.
void convert_cf32_block(const float *in, size_t count, int16_t *out)
{
    for (size_t i = 0; i < count; ++i) {
        // the product in double: a float product can round up to the next
        // integer and so truncate one step above the true value
        double v = in[i] * 32767.0;
        // Only NaN differs from itself. std::clamp would let it through, and converting it to an
        // integer is undefined.
        if (!(v == v)) {
            v = 0.0;
        }
        // The range is symmetric, so -32768 is never produced: 1.5 becomes 32767, -1.5 becomes
        // -32767, and 0.5 gives 16383.5, cut to 16383.
        v = std::clamp(v, -32767.0, 32767.0);
        out[i] = static_cast<int16_t>(v);
    }
}

// Holds each block back until a receiver at the file's rate would have delivered it.
void pace_replay(r_config *cfg, timeval *schedule)
{
    // Playing time of a block in microseconds. 200000 bytes at 250000 samples per second and 2
    // bytes per sample last 400000, or 200000 at speed 2. The 64-bit cast keeps the product from
    // overflowing, and the caller makes sure that the speed isn't zero.
    uint64_t block_us = static_cast<uint64_t>(FILE_BLOCK_BYTES) * 1000000 / cfg->samp_rate
            / static_cast<uint64_t>(cfg->demod->sample_size) / static_cast<uint64_t>(cfg->replay_speed);
    if (cfg->demod->input_info.format == FMT_CF32) {
        block_us /= 2;
    }
    timeval now;
    get_time_now(&now);
    long long elapsed = (now.tv_sec - schedule->tv_sec) * 1000000LL + (now.tv_usec - schedule->tv_usec);
    if (elapsed < static_cast<long long>(block_us)) {
        // Rounds the wait down to whole milliseconds, so 12345 left sleeps 12000; the schedule
        // below makes up for the difference.
        usleep(static_cast<useconds_t>((block_us - elapsed) / 1000 * 1000));
    }
    // The schedule moves on by the nominal block time and isn't reset to the current time.
    // Rounding and slow decoding therefore don't add up: after a late block the next waits are
    // shorter or left out.
    schedule->tv_usec += static_cast<suseconds_t>(block_us % 1000000);
    schedule->tv_sec += static_cast<time_t>(block_us / 1000000);
    // Both parts were below one second, so a single carry is enough: 900000 + 400000 leaves 300000
    // and adds a second.
    if (schedule->tv_usec >= 1000000) {
        schedule->tv_usec -= 1000000;
        schedule->tv_sec += 1;
    }
}

// A read error ends the run as a failure once what was read so far is
// decoded: later files are not read.
void report_read_error(r_config *cfg)
{
    print_logf(LOG_ERROR, "Input", "Reading file \"%s\" failed: %s", cfg->input_name, strerror(errno));
    cfg->exit_status = 1;
    cfg->stop_requested = 1;
}

void read_pulse_file(r_config *cfg, FILE *in)
{
    demod_state *demod = cfg->demod;
    pulse_data *pulses = &demod->pulse_data;
    while (!cfg->stop_requested) {
        pulse_data_load(in, pulses, cfg->samp_rate);
        if (!pulses->pulse_count) {
            if (ferror(in)) {
                report_read_error(cfg);
            }
            break;
        }
        bool fsk = pulses->f2_estimate != 0;
        for (unsigned i = 0; i < demod->dump_targets.count; ++i) {
            auto *dumper = static_cast<file_info *>(demod->dump_targets.items[i]);
            if (dumper->format == FMT_VCD) {
                pulse_data_print_vcd(dumper->file, pulses, fsk ? '"' : '\'');
            }
            else if (dumper->format == FMT_OOK) {
                pulse_data_dump(dumper->file, pulses);
            }
            else {
                print_logf(LOG_ERROR, "Input", "Dumper (%s) not supported on OOK input", dumper->spec);
                exit(1);
            }
        }
        if (fsk) {
            // decoded from the FSK record, whose frequencies the level meta
            // data of the records reports, as for a detected FSK package
            demod->fsk_pulses = *pulses;
            run_fsk_demods(&demod->active_decoders, &demod->fsk_pulses);
        }
        else {
            if (demod->fsk_pulses.f2_estimate) {
                pulse_data_clear(&demod->fsk_pulses); // an earlier FSK package's meta data is not this one's
            }
            int events = run_ook_demods(&demod->active_decoders, pulses);
            if (cfg->verbosity > 6) {
                pulse_data_print(pulses);
            }
            int mode = cfg->grab_mode;
            if (demod->analyze_pulses && (mode <= 1 || (mode == 2 && events == 0) || (mode == 3 && events > 0))) {
                pulse_analyzer(pulses, PULSE_DATA_OOK);
            }
        }
        net_mgr_poll(cfg->mgr);
    }
}

// Returns the number of blocks read.
unsigned read_sample_file(r_config *cfg, FILE *in, unsigned char *block, float *float_block)
{
    demod_state *demod = cfg->demod;
    uint32_t format = demod->input_info.format;
    unsigned sample_size = static_cast<unsigned>(demod->sample_size);
    timeval schedule;
    get_time_now(&schedule);
    unsigned blocks = 0;
    while (!cfg->stop_requested) {
        if (cfg->replay_speed) {
            pace_replay(cfg, &schedule);
        }
        size_t bytes;
        if (format == FMT_CF32) {
            size_t floats = fread(float_block, sizeof(float), FILE_BLOCK_BYTES / sizeof(int16_t), in);
            convert_cf32_block(float_block, floats, reinterpret_cast<int16_t *>(block));
            bytes = floats * sizeof(int16_t);
        }
        else {
            bytes = fread(block, 1, FILE_BLOCK_BYTES, in);
            if (format == FMT_CS8) {
                for (size_t i = 0; i < bytes; ++i) {
                    block[i] ^= 0x80; // signed to offset binary
                }
            }
        }
        if (bytes == 0) {
            if (ferror(in)) {
                // a directory or a failing disk is no end of file
                report_read_error(cfg);
            }
            break;
        }
        // positions in a file are single precision throughout: the divisions too, not only the result
        demod->file_block_time = static_cast<float>(static_cast<uint64_t>(blocks) * FILE_BLOCK_BYTES + bytes)
                / static_cast<float>(cfg->samp_rate) / static_cast<float>(sample_size);
        ++blocks;
        sdr_callback(block, static_cast<uint32_t>(bytes), cfg);
        // what the block decoded goes out now, not only at the end
        net_mgr_poll(cfg->mgr);
    }

    // A block of silence flushes pulses still pending in the detector. It is
    // the zero of what the detector reads: 128 for unsigned 8-bit I/Q (CS8
    // was turned into that above), 0 for 16-bit I/Q and for AM values, where
    // bytes of 128 would be a steady carrier that keeps every later file from
    // decoding. FM values come without an envelope of their own: the
    // envelope is read from their bytes as 8-bit I/Q, where 128 is the quiet
    // one, while zeros would be a full-scale carrier running into the next
    // file; without a carrier the FM value is never looked at.
    bool offset_binary = format == FMT_CU8 || format == FMT_CS8 || format == FMT_FM_S16;
    memset(block, offset_binary ? 128 : 0, FILE_BLOCK_BYTES);
    demod->file_block_time = static_cast<float>(blocks + 1) * FILE_BLOCK_BYTES / static_cast<float>(cfg->samp_rate)
            / static_cast<float>(sample_size);
    demod->silence_block = 1;
    sdr_callback(block, FILE_BLOCK_BYTES, cfg);
    demod->silence_block = 0;
    net_mgr_poll(cfg->mgr);
    return blocks;
}

[[noreturn]] void end_file_input(r_config *cfg, unsigned char *block, float *float_block, int status)
{
    if (close_dumpers(cfg) < 0 && status == 0) {
        status = 1; // the export asked for was not made
    }
    free(block);
    free(float_block);
    r_free_cfg(cfg);
    exit(status);
}

// The low-memory line names the buffer here, which is no function: no "()".
[[noreturn]] void buffer_alloc_fatal(const char *name, int line)
{
    // The line number is passed in by the caller, since __LINE__ used here would always name this
    // line.
    fprintf(stderr, "FATAL: low memory? malloc() failed in %s from src/app:%d\n", name, line);
    exit(1);
}

[[noreturn]] void run_file_input(r_config *cfg)
{
    auto *block = static_cast<unsigned char *>(malloc(FILE_BLOCK_BYTES));
    if (!block) {
        buffer_alloc_fatal("test_mode_buf", __LINE__);
    }
    // Half as many floats as a block has bytes, at 4 bytes each, takes twice the block size.
    auto *float_block = static_cast<float *>(malloc(FILE_BLOCK_BYTES * 2));
    if (!float_block) {
        buffer_alloc_fatal("test_mode_float_buf", __LINE__);
    }
    // Set once before the loop, so the duration covers all files together.
    if (cfg->duration > 0) {
        cfg->run_deadline = time(nullptr) + cfg->duration;
    }

    demod_state *demod = cfg->demod;
    uint32_t default_rate = cfg->samp_rate;
    bool sample_limit_set = false;
    for (unsigned f = 0; f < cfg->input_files.count && !cfg->stop_requested; ++f) {
        auto *name = static_cast<const char *>(cfg->input_files.items[f]);
        cfg->input_name = name;
        file_info_clear(&demod->input_info);
        file_info_parse_filename(&demod->input_info, name);
        cfg->samp_rate = demod->input_info.sample_rate ? demod->input_info.sample_rate : default_rate;
        cfg->center_frequency = demod->input_info.center_frequency ? demod->input_info.center_frequency : cfg->freq_list[0];
        if (f == 0) {
            write_vcd_headers(cfg); // at the rate of the samples the dump shows
        }

        FILE *in;
        if (strcmp(demod->input_info.path, "-") == 0) {
            in = stdin;
            cfg->input_name = "<stdin>";
        }
        else {
            in = fopen(demod->input_info.path, "rb");
            if (!in) {
                // a file that cannot be read is a failed run, not a successful one
                print_logf(LOG_ERROR, "Input", "Opening file \"%s\" failed!", name);
                end_file_input(cfg, block, float_block, 1);
            }
        }
        print_logf(LOG_CRITICAL, "Input", "Test mode active. Reading samples from file: %s", cfg->input_name);

        uint32_t format = demod->input_info.format;
        if (format == FMT_AM_S16 || format == FMT_FM_S16 || format == FMT_CU8 || format == FMT_CS8) {
            demod->sample_size = 2;
        }
        else if (format == FMT_CS16 || format == FMT_CF32) {
            demod->sample_size = 4;
        }
        else if (format != FMT_OOK) {
            print_logf(LOG_ERROR, "Input", "Input format invalid \"%s\"", file_info_string(&demod->input_info));
            if (in != stdin) {
                fclose(in);
            }
            end_file_input(cfg, block, float_block, 1);
        }
        if (cfg->verbosity > 4) {
            print_logf(LOG_NOTICE, "Input", "Input format \"%s\"", file_info_string(&demod->input_info));
        }
        demod->file_block_time = 0;

        if (format == FMT_OOK) {
            read_pulse_file(cfg, in);
        }
        else {
            open_sigrok_dumpers(cfg);
            if ((format == FMT_AM_S16 || format == FMT_FM_S16) && cfg->raw_output_list.count) {
                // rtl_tcp clients expect I/Q samples, not a demodulated signal
                print_logf(LOG_WARNING, "Input", "Demodulated input \"%s\" is not relayed", cfg->input_name);
            }
            if (cfg->samples_to_read && !sample_limit_set) {
                // the limit counts complex samples of the input's own size
                cfg->bytes_to_read = static_cast<uint64_t>(cfg->samples_to_read) * static_cast<uint64_t>(demod->sample_size);
                sample_limit_set = true;
            }
            unsigned blocks = read_sample_file(cfg, in, block, float_block);
            win_alarm(0);
            if (demod->analyzer) {
                am_analyze_classify(demod->analyzer);
            }
            if (cfg->verbosity > 4) {
                print_logf(LOG_NOTICE, "Input", "Test mode file issued %u packets", blocks);
            }
        }
        if (in != stdin) {
            fclose(in);
        }
    }
    end_file_input(cfg, block, float_block, exit_status_of(cfg->exit_status));
}

// First pass: any -c, even without its value, means no default configuration file.
bool command_line_has_conf(int argc, char **argv)
{
    // Errors stay silent here since the second pass meets the same options again. Setting optind
    // to 0 makes glibc's getopt drop its inner state, which matters because this pass can stop in
    // the middle of an argument.
    opterr = 0;
    optind = 0;
    int opt;
    bool found = false;
    while ((opt = getopt(argc, argv, OPTSTRING)) != -1) {
        // A -c at the very end without a value comes back as '?' with the letter in optopt.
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
    // The first file that exists wins and the rest are not looked at.
    for (const char *const *p = compat_get_default_conf_paths(); p && *p; ++p) {
        fprintf(stderr, "Trying conf file at \"%s\"...\n", *p);
        if (hasconf(*p)) {
            fprintf(stderr, "Reading conf from \"%s\".\n", *p);
            parse_conf_file(cfg, *p);
            break;
        }
    }
}

bool dumps_to_stdout(r_config *cfg)
{
    ptr_list *dumpers = &cfg->demod->dump_targets;
    for (unsigned i = 0; i < dumpers->count; ++i) {
        if (static_cast<file_info *>(dumpers->items[i])->file == stdout) {
            return true;
        }
    }
    return false;
}

// Has to run after all options are in. It guarantees at least one frequency, which file input
// relies on when a file name gives none, and a hop time whenever there are several frequencies.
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

// Live reception: the receiver's read loop runs on this thread and hands every
// block to sdr_handler until a stop is requested or the receiver fails.
int run_live(r_config *cfg)
{
    if (cfg->sigrok_path) {
        print_log(LOG_ERROR, "Input", "SR writing not recommended for live input");
        r_free_cfg(cfg);
        return 1;
    }
    sdr_dev *dev = nullptr;
    if (sdr_open(&dev, cfg->dev_query, cfg->verbosity) < 0) {
        r_free_cfg(cfg);
        return 2;
    }
    cfg->dev = dev;
    cfg->dev_info = sdr_get_dev_info(dev);
    cfg->demod->sample_size = sdr_get_sample_size(dev);
    if (cfg->samples_to_read) {
        // the limit counts complex samples of the receiver's own size
        cfg->bytes_to_read = static_cast<uint64_t>(cfg->samples_to_read) * static_cast<uint64_t>(cfg->demod->sample_size);
    }
    compat_signal_install(cfg);

    sdr_set_sample_rate(dev, cfg->samp_rate, 1);
    write_vcd_headers(cfg);
    print_logf(LOG_NOTICE, "Input", "Bit detection level set to %.1f%s.", cfg->demod->level_limit,
            cfg->demod->level_limit >= 0 ? " (Auto)" : "");
    sdr_apply_settings(dev, cfg->settings_str, 1);
    sdr_set_tuner_gain(dev, cfg->gain_str, 1);
    if (cfg->ppm_error) {
        sdr_set_freq_correction(dev, cfg->ppm_error, 1);
    }
    if (sdr_reset(dev, cfg->verbosity) < 0) {
        print_log(LOG_ERROR, "Input", "Failed to reset buffers.");
    }
    sdr_activate(dev);
    if (cfg->verbosity > 4) {
        print_log(LOG_NOTICE, "Input", "Reading samples in async mode...");
    }
    if (cfg->duration > 0) {
        cfg->run_deadline = time(nullptr) + cfg->duration;
    }
    sdr_set_center_freq(dev, cfg->center_frequency, 1);
    cfg->tuned_at = time(nullptr);

    alarm_enable([] { console_handler(CONSOLE_STALL); });
    win_alarm(3);
    int r = 0;
    if (!cfg->stop_requested) { // a signal during setup already asked to stop
        r = sdr_start(dev, sdr_handler, cfg, 0, cfg->out_block_size);
    }
    if (r < 0) {
        print_logf(LOG_ERROR, "Input", "async read failed (%i).", r);
    }
    // no stall report may reach a receiver that is being released
    alarm_shutdown();

    if (cfg->report_stats > 0) {
        event_occurred_handler(cfg, create_report_data(cfg, cfg->report_stats));
        flush_report_data(cfg);
    }
    if (!cfg->stop_requested) {
        print_logf(LOG_ERROR, "ismwave", "Library error %d, exiting...", r);
        cfg->exit_status = r < 0 ? r : -1; // a stop nobody asked for is a failure
    }
    int status = cfg->exit_status;

    // the signal handlers see no receiver from here on
    cfg->dev = nullptr;
    cfg->dev_info = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    sdr_deactivate(dev);
    sdr_close(dev);
    compat_signal_restore();
    r_free_cfg(cfg);
    return exit_status_of(status);
}
} // namespace

int ismwave_main(int argc, char **argv)
{
    r_config *cfg = &g_cfg;

    fprintf(stderr, "%s\n", version_string());
    fprintf(stderr, "Use -h for usage help and see README.md for documentation.\n");
    sdr_redirect_logging();
    r_init_cfg(cfg);
    // A reader that closes its end of a pipe shows as EPIPE on the next
    // write, which ends the run quietly (see check_output_errors) instead
    // of a signal that would leave the dumps unclosed.
    signal(SIGPIPE, SIG_IGN);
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
    open_output_files(cfg);
    demod_state *demod = cfg->demod;
    pulse_detect_set_levels(demod->pulse_detector, demod->magnitude_estimator, demod->level_limit, demod->min_level,
            demod->min_snr, demod->detector_verbosity);
    if (am_analyzer *analyzer = cfg->demod->analyzer) {
        // the detection level in dB as an envelope value
        analyzer->level_limit = static_cast<int32_t>(pow(10.0, (cfg->demod->level_limit + 42.1442) / 10.0));
        analyzer->frequency = &cfg->center_frequency;
        analyzer->samp_rate = &cfg->samp_rate;
        analyzer->sample_size = &cfg->demod->sample_size;
    }
    if (samp_grab *grabber = cfg->demod->grabber) {
        grabber->frequency = &cfg->center_frequency;
        grabber->samp_rate = &cfg->samp_rate;
        grabber->sample_size = &cfg->demod->sample_size;
    }

    if (cfg->report_time == REPORT_TIME_DEFAULT) {
        cfg->report_time = cfg->input_files.count ? REPORT_TIME_SAMPLES : REPORT_TIME_DATE;
    }
    if (cfg->report_time_utc) {
        setenv("TZ", "UTC+0", 1);
        tzset();
    }

    if (!cfg->output_list.count) {
        if (dumps_to_stdout(cfg)) {
            // standard output carries the samples: text would corrupt them
            list_push(&cfg->output_list, data_output_kv_create(LOG_TRACE, stderr));
        }
        else {
            add_kv_output(cfg, nullptr);
        }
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

    // not through the formatting logger, which cuts messages at 255
    // characters: the list outgrows that with a hundred decoders
    print_log(LOG_CRITICAL, "Protocols", registration_summary(cfg).c_str());

    char const **well_known = well_known_output_fields(cfg);
    start_outputs(cfg, well_known);
    free(well_known);

    // the receiver reads in USB transfers of whole 512-byte packets: other sizes fall back too
    if (cfg->out_block_size < MINIMAL_BUF_LENGTH || cfg->out_block_size > MAXIMAL_BUF_LENGTH
            || cfg->out_block_size % MINIMAL_BUF_LENGTH) {
        print_logf(LOG_ERROR, "Block Size", "Output block size wrong value, falling back to default (%d)", DEFAULT_BUF_LENGTH);
        print_logf(LOG_ERROR, "Block Size", "Minimal length: %d", MINIMAL_BUF_LENGTH);
        print_logf(LOG_ERROR, "Block Size", "Maximal length: %d", MAXIMAL_BUF_LENGTH);
        cfg->out_block_size = DEFAULT_BUF_LENGTH;
    }

    if (cfg->test_data) {
        run_test_data(cfg);
    }
    if (cfg->input_files.count) {
        run_file_input(cfg);
    }
    return run_live(cfg);
}
