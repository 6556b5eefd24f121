// Pulse packages in and out of the program: the pulse text dump and its
// loader, value change dumps, logic marks, the package as a data record and
// a debug listing.
#include "pulse_data.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "r_util.h"
#include "rfraw.h"

namespace {

// Half of the record: the FSK detectors keep the newer half when a package
// outgrows it.
constexpr unsigned PULSE_DATA_SHIFT = MAX_PULSES / 2;

// A dump file that cannot be written leaves the run without its record, so
// there is no point in going on. A reader that closed its pipe has read
// what it wanted: that ends the run quietly, like a filter's.
void check_write(int result)
{
    if (result < 0) {
        if (errno == EPIPE) {
            exit(0);
        }
        perror("File output error");
        exit(1);
    }
}

// Record values are ints; a width or frequency beyond that range is held at
// the limit instead of wrapping into a meaningless number.
int to_int_clamped(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// One decimal width as written by the dump: an optional sign and digits at
// `text` itself. Returns false for anything else, and for values that do not
// fit a width, so that the caller skips the line.
bool parse_width(const char *text, const char **end, long *value)
{
    const char *digits = text;
    if (*digits == '-' || *digits == '+') {
        ++digits;
    }
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    char *stop;
    errno = 0;
    long v = strtol(text, &stop, 10);
    if (errno == ERANGE || v < 0 || v > INT32_MAX) {
        return false;
    }
    *end = stop;
    *value = v;
    return true;
}

// "pulse<one separator>gap" in microseconds, converted to samples.
bool parse_pair(const char *line, double factor, int32_t *pulse, int32_t *gap)
{
    const char *p;
    long pulse_us;
    long gap_us;
    if (!parse_width(line, &p, &pulse_us) || !*p || *p == '\n') {
        return false;
    }
    if (!parse_width(p + 1, &p, &gap_us)) {
        return false;
    }
    double pulse_samples = std::trunc(pulse_us * factor);
    double gap_samples = std::trunc(gap_us * factor);
    if (pulse_samples > INT32_MAX || gap_samples > INT32_MAX) {
        return false;
    }
    *pulse = static_cast<int32_t>(pulse_samples);
    *gap = static_cast<int32_t>(gap_samples);
    return true;
}

double parse_freq(const char *text)
{
    return static_cast<double>(strtol(text, nullptr, 10));
}

// A package written under ";fsk" is an FSK package again: its two
// frequencies become the FM estimates they were measured from (the FM
// signal spans +-32767 for +-half the sample rate), and the second one
// must not be zero, as that is what marks an FSK package.
void mark_fsk(pulse_data *data, double freq1, double freq2, double centerfreq)
{
    auto estimate = [data, centerfreq](double freq) {
        double half_rate = data->sample_rate * 0.5;
        double e = half_rate > 0 ? (freq - centerfreq) / half_rate * 32767.0 : 0.0;
        return static_cast<int32_t>(std::lround(std::clamp(e, -32767.0, 32767.0)));
    };
    data->centerfreq_hz = static_cast<float>(centerfreq);
    data->f1_estimate = estimate(freq1);
    data->f2_estimate = estimate(freq2);
    if (data->f2_estimate == 0) {
        data->f2_estimate = freq2 < freq1 ? -1 : 1;
    }
}

} // namespace

void pulse_data_clear(pulse_data *data)
{
    *data = pulse_data{};
}

void pulse_data_shift(pulse_data *data)
{
    unsigned keep = data->pulse_count > PULSE_DATA_SHIFT ? data->pulse_count - PULSE_DATA_SHIFT : 0;
    if (keep > MAX_PULSES - PULSE_DATA_SHIFT) {
        keep = MAX_PULSES - PULSE_DATA_SHIFT;
    }
    // The package now starts where its first kept pulse started, so the
    // dumps of a long FSK package still line up with the samples.
    uint64_t dropped_width = 0;
    for (unsigned i = 0; i < PULSE_DATA_SHIFT && i < data->pulse_count; ++i) {
        dropped_width += static_cast<uint64_t>(static_cast<int64_t>(data->pulse[i]) + data->gap[i]);
    }
    memmove(data->pulse, data->pulse + PULSE_DATA_SHIFT, keep * sizeof(data->pulse[0]));
    memmove(data->gap, data->gap + PULSE_DATA_SHIFT, keep * sizeof(data->gap[0]));
    data->pulse_count = keep;
    data->stream_pos += dropped_width;
}

void pulse_data_print(const pulse_data *data)
{
    fprintf(stderr, "Pulse data: %u pulses\n", data->pulse_count);
    for (unsigned i = 0; i < data->pulse_count && i < MAX_PULSES; ++i) {
        int64_t period = static_cast<int64_t>(data->pulse[i]) + data->gap[i];
        fprintf(stderr, "[%3u] Pulse: %4d, Gap: %4d, Period: %4" PRId64 "\n", i, data->pulse[i], data->gap[i], period);
    }
}

void pulse_data_dump_raw(uint8_t *buf, unsigned len, uint64_t buf_offset, const pulse_data *data, uint8_t bits)
{
    // Signed, since a package that began in an earlier block starts before
    // this buffer.
    int64_t pos = static_cast<int64_t>(data->stream_pos - buf_offset);
    auto mark = [&](int64_t from, int64_t width, uint8_t value) {
        int64_t to = from + width;
        if (from < 0) {
            from = 0;
        }
        if (to > static_cast<int64_t>(len)) {
            to = static_cast<int64_t>(len);
        }
        if (from < to) {
            memset(buf + from, value, static_cast<size_t>(to - from));
        }
    };
    for (unsigned i = 0; i < data->pulse_count && i < MAX_PULSES; ++i) {
        mark(pos, data->pulse[i], bits | 1);
        pos += data->pulse[i];
        mark(pos, data->gap[i], 1);
        pos += data->gap[i];
    }
}

void pulse_data_print_vcd_header(FILE *file, uint32_t sample_rate)
{
    char time_str[40];
    format_time_str(time_str, nullptr, 0, 0);
    const char *timescale = sample_rate <= 500000 ? "1 us" : "100 ns";
    check_write(fprintf(file, "$date %s $end\n", time_str));
    check_write(fprintf(file, "$version ismwave 0.1.0 $end\n"));
    check_write(fprintf(file, "$comment Acquisition at %s Hz $end\n", nice_freq(sample_rate)));
    check_write(fprintf(file, "$timescale %s $end\n", timescale));
    check_write(fprintf(file, "$scope module ismwave $end\n"));
    check_write(fprintf(file, "$var wire 1 / FRAME $end\n"));
    check_write(fprintf(file, "$var wire 1 ' AM $end\n"));
    check_write(fprintf(file, "$var wire 1 \" FM $end\n"));
    check_write(fprintf(file, "$upscope $end\n"));
    check_write(fprintf(file, "$enddefinitions $end\n"));
    check_write(fprintf(file, "#0 0/ 0' 0\"\n"));
}

void pulse_data_print_vcd(FILE *file, const pulse_data *data, int ch_id)
{
    // A package without a sample rate cannot be placed on the time axis.
    if (data->pulse_count == 0 || data->sample_rate == 0) {
        return;
    }
    // The header chose 100 ns steps above 500 kHz and 1 us steps below.
    // Steps per sample in floating point: whole steps would make every time
    // 8 % early at 1024 kHz, and every one #0 above 10 MHz.
    double scale = (data->sample_rate > 500000 ? 10000000.0 : 1000000.0) / data->sample_rate;
    double pos = static_cast<double>(data->stream_pos);
    for (unsigned i = 0; i < data->pulse_count && i < MAX_PULSES; ++i) {
        if (i == 0) {
            check_write(fprintf(file, "#%.f 1/ 1%c\n", scale * pos, ch_id));
        }
        else {
            check_write(fprintf(file, "#%.f 1%c\n", scale * pos, ch_id));
        }
        pos += data->pulse[i];
        check_write(fprintf(file, "#%.f 0%c\n", scale * pos, ch_id));
        pos += data->gap[i];
    }
    check_write(fprintf(file, "#%.f 0/\n", scale * pos));
}

void pulse_data_print_pulse_header(FILE *file)
{
    char time_str[40];
    format_time_str(time_str, nullptr, 1, 0);
    check_write(fprintf(file, ";pulse data\n"));
    check_write(fprintf(file, ";version 1\n"));
    check_write(fprintf(file, ";timescale 1us\n"));
    check_write(fprintf(file, ";created %s\n", time_str));
}

void pulse_data_dump(FILE *file, const pulse_data *data)
{
    char time_str[40];
    format_time_str(time_str, nullptr, 1, 0);
    check_write(fprintf(file, ";received %s\n", time_str));
    if (data->f2_estimate) {
        check_write(fprintf(file, ";fsk %u pulses\n", data->pulse_count));
        check_write(fprintf(file, ";freq1 %.0f\n", data->freq1_hz));
        check_write(fprintf(file, ";freq2 %.0f\n", data->freq2_hz));
    }
    else {
        check_write(fprintf(file, ";ook %u pulses\n", data->pulse_count));
        check_write(fprintf(file, ";freq1 %.0f\n", data->freq1_hz));
    }
    check_write(fprintf(file, ";centerfreq %.0f Hz\n", data->centerfreq_hz));
    check_write(fprintf(file, ";samplerate %u Hz\n", data->sample_rate));
    check_write(fprintf(file, ";sampledepth %u bits\n", data->depth_bits));
    check_write(fprintf(file, ";range %.1f dB\n", data->range_db));
    check_write(fprintf(file, ";rssi %.1f dB\n", data->rssi_db));
    check_write(fprintf(file, ";snr %.1f dB\n", data->snr_db));
    check_write(fprintf(file, ";noise %.1f dB\n", data->noise_db));

    double us_per_sample = 1000000.0 / data->sample_rate;
    for (unsigned i = 0; i < data->pulse_count && i < MAX_PULSES; ++i) {
        check_write(fprintf(file, "%.0f %.0f\n", data->pulse[i] * us_per_sample, data->gap[i] * us_per_sample));
    }
    check_write(fprintf(file, ";end\n"));
}

void pulse_data_load(FILE *file, pulse_data *data, uint32_t sample_rate)
{
    pulse_data_clear(data);
    data->sample_rate = sample_rate;
    double const factor = sample_rate / 1000000.0;

    bool fsk = false;
    double freq1 = 0.0;
    double freq2 = 0.0;
    double centerfreq = 0.0;
    char line[1024];
    while (fgets(line, sizeof(line), file)) {
        if (line[0] == ';' && data->pulse_count > 0) {
            // Comments before the first pair are the file header or the
            // package header; the first one after the pairs closes it.
            break;
        }
        if (strncmp(line, ";freq1", 6) == 0) {
            freq1 = parse_freq(line + 6);
            data->freq1_hz = static_cast<float>(freq1);
        }
        if (strncmp(line, ";freq2", 6) == 0) {
            freq2 = parse_freq(line + 6);
            data->freq2_hz = static_cast<float>(freq2);
        }
        if (strncmp(line, ";fsk ", 5) == 0) {
            fsk = true;
        }
        else if (strncmp(line, ";ook ", 5) == 0) {
            fsk = false;
        }
        if (strncmp(line, ";centerfreq", 11) == 0) {
            centerfreq = parse_freq(line + 11);
        }

        if (line[0] == ';') {
            continue;
        }
        else if (rfraw_check(line)) {
            rfraw_parse(data, line);
            if (data->pulse_count >= MAX_PULSES) {
                break;
            }
        }
        else {
            // Lines with negative or oversized widths are skipped like any
            // other malformed line: they would otherwise turn into pulses no
            // slicer can make sense of.
            unsigned i = data->pulse_count;
            if (parse_pair(line, factor, &data->pulse[i], &data->gap[i])) {
                data->pulse_count += 1;
                if (data->pulse_count >= MAX_PULSES) {
                    break;
                }
            }
        }
    }
    if (fsk && data->pulse_count > 0) {
        mark_fsk(data, freq1, freq2, centerfreq);
    }
}

data_record *pulse_data_print_data(const pulse_data *data)
{
    unsigned count = data->pulse_count < MAX_PULSES ? data->pulse_count : MAX_PULSES;
    // Multiplied before dividing: a width of a whole number of microseconds
    // must not lose one to the rounding of a per-sample factor (499 samples
    // at 998 kHz are exactly 500 us).
    double const rate = data->sample_rate;
    auto to_us = [rate](int32_t width) { return rate > 0 ? to_int_clamped(std::trunc(width * 1000000.0 / rate)) : 0; };
    int pulses[2 * MAX_PULSES];
    for (unsigned i = 0; i < count; ++i) {
        pulses[2 * i] = to_us(data->pulse[i]);
        pulses[2 * i + 1] = to_us(data->gap[i]);
    }
    struct data_array *pulse_array = data_array(static_cast<int>(2 * count), VT_INT, pulses);
    if (!pulse_array) {
        return nullptr;
    }

    int fsk = data->f2_estimate != 0;
    // clang-format off
    return data_make(
            "mod",          "", VT_STRING, fsk ? "FSK" : "OOK",
            "count",        "", VT_INT, static_cast<int>(count),
            "pulses",       "", VT_ARRAY, pulse_array,
            "freq1_Hz",     "", VT_FORMAT, "%u Hz", VT_INT, to_int_clamped(data->freq1_hz),
            "freq2_Hz",     "", VT_COND, fsk, VT_FORMAT, "%u Hz", VT_INT, to_int_clamped(data->freq2_hz),
            "freq_Hz",      "", VT_INT, to_int_clamped(data->centerfreq_hz),
            "rate_Hz",      "", VT_INT, static_cast<int>(data->sample_rate),
            "depth_bits",   "", VT_INT, static_cast<int>(data->depth_bits),
            "range_dB",     "", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(data->range_db),
            "rssi_dB",      "", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(data->rssi_db),
            "snr_dB",       "", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(data->snr_db),
            "noise_dB",     "", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(data->noise_db),
            nullptr);
    // clang-format on
}
