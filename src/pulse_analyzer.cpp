// Pulse analyzer: histograms of a package's widths, a line code guess, the
// flexible decoder specification that fits it, and the package as RfRaw
// frames for a web pulse viewer.
#include "pulse_analyzer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder.h"
#include "pulse_slicer.h"

const char *const PULSE_VIEWER_URL = "https://ismwave.net";

namespace {

// Two widths belong together when they differ by less than a fifth of the
// larger one. The larger width and the factor are single precision, the
// product is not rounded again, so a difference of exactly one fifth
// (4 and 5) still counts as close.
bool widths_close(int32_t a, int32_t b)
{
    int64_t diff = static_cast<int64_t>(a) - b;
    if (diff < 0) {
        diff = -diff;
    }
    double larger = static_cast<float>(std::max(a, b));
    return static_cast<double>(diff) < static_cast<double>(0.2f) * larger;
}

void bin_absorb(histogram_bin *bin, const histogram_bin &other)
{
    bin->count += other.count;
    bin->sum += other.sum;
    bin->mean = static_cast<int32_t>(bin->sum / bin->count);
    bin->min = std::min(bin->min, other.min);
    bin->max = std::max(bin->max, other.max);
}

template <typename Key>
void histogram_exchange_sort(histogram *hist, Key key)
{
    for (unsigned i = 0; i + 1 < hist->used_bins; ++i) {
        for (unsigned j = i + 1; j < hist->used_bins; ++j) {
            if (key(hist->bins[j]) < key(hist->bins[i])) {
                std::swap(hist->bins[i], hist->bins[j]);
            }
        }
    }
}

void histogram_remove_bin(histogram *hist, unsigned index)
{
    for (unsigned k = index; k + 1 < hist->used_bins; ++k) {
        hist->bins[k] = hist->bins[k + 1];
    }
    hist->bins[hist->used_bins - 1] = histogram_bin{};
    hist->used_bins--;
}

void histogram_build(histogram *hist, const int32_t *values, unsigned count)
{
    *hist = histogram{};
    histogram_sum(hist, values, count);
    if (hist->used_bins > 1) {
        histogram_fuse_bins(hist);
    }
}

// ---- Line code guess ------------------------------------------------------

// Gap bin limits sit one sample above the widest gap seen in the bin, so the
// slicer's strict comparisons still take that gap.
float gap_limit_us(const histogram &gaps, unsigned bin, double to_us)
{
    return static_cast<float>((static_cast<double>(gaps.bins[bin].max) + 1.0) * to_us);
}

float last_gap_limit_us(const histogram &gaps, double to_us)
{
    return gap_limit_us(gaps, gaps.used_bins - 1, to_us);
}

// Pulses and gaps that are 1, 2 and 3 times one base width are what a
// bit-per-period code makes of runs of equal bits.
bool looks_like_nrz(const histogram &pulses, const histogram &gaps)
{
    int64_t p0 = pulses.bins[0].mean;
    int64_t limit = p0 / 8;
    auto off = [](int64_t width, int64_t nominal) { return std::abs(width - nominal); };
    return off(pulses.bins[1].mean, 2 * p0) <= limit && off(pulses.bins[2].mean, 3 * p0) <= limit
            && off(gaps.bins[0].mean, p0) <= limit && off(gaps.bins[1].mean, 2 * p0) <= limit
            && off(gaps.bins[2].mean, 3 * p0) <= limit;
}

// Fills the decoder's line code and timings from the sorted histograms and
// prints the verdict; leaves modulation 0 when nothing fits.
void guess_modulation(r_decoder *device, unsigned n, histogram *pulses, const histogram &gaps, const histogram &periods,
        bool fsk, double to_us)
{
    auto us = [to_us](int32_t samples) { return static_cast<float>(samples * to_us); };
    unsigned np = pulses->used_bins;
    unsigned ng = gaps.used_bins;
    auto const *p = pulses->bins;
    auto const *g = gaps.bins;

    if (n == 1) {
        fprintf(stderr, "Single pulse detected. Probably Frequency Shift Keying or just noise...\n");
    }
    else if (np == 1 && ng == 1) {
        fprintf(stderr, "Un-modulated signal. Maybe a preamble...\n");
    }
    else if (np == 1 && ng >= 2) {
        fprintf(stderr, "Pulse Position Modulation with fixed pulse width\n");
        device->modulation = OOK_PPM;
        device->short_us = us(g[0].mean);
        device->long_us = us(g[1].mean);
        device->gap_us = gap_limit_us(gaps, 1, to_us);
        device->reset_us = last_gap_limit_us(gaps, to_us);
    }
    else if (np == 2 && (ng == 1 || (ng == 2 && periods.used_bins == 1) || ng >= 3)) {
        if (ng == 1) {
            fprintf(stderr, "Pulse Width Modulation with fixed gap\n");
        }
        else if (ng == 2) {
            fprintf(stderr, "Pulse Width Modulation with fixed period\n");
        }
        else {
            fprintf(stderr, "Pulse Width Modulation with multiple packets\n");
            device->gap_us = gap_limit_us(gaps, 1, to_us);
        }
        device->modulation = fsk ? FSK_PWM : OOK_PWM;
        device->short_us = us(p[0].mean);
        device->long_us = us(p[1].mean);
        device->tolerance_us = (device->long_us - device->short_us) * 0.4f;
        device->reset_us = last_gap_limit_us(gaps, to_us);
    }
    else if (np == 2 && ng == 2 && periods.used_bins == 3) {
        fprintf(stderr, "Manchester coding\n");
        device->modulation = fsk ? FSK_MC_ZEROBIT : OOK_MC_ZEROBIT;
        device->short_us = us(std::min(p[0].mean, p[1].mean));
        device->long_us = 0;
        device->reset_us = last_gap_limit_us(gaps, to_us);
    }
    else if (np >= 3 && ng >= 3 && looks_like_nrz(*pulses, gaps)) {
        fprintf(stderr, "Non Return to Zero coding (Pulse Code)\n");
        device->modulation = fsk ? FSK_PCM : OOK_PCM;
        device->short_us = us(p[0].mean);
        device->long_us = device->short_us;
        device->reset_us = device->short_us * 1024;
    }
    else if (np == 3) {
        fprintf(stderr, "Pulse Width Modulation with sync/delimiter\n");
        // the sync or delimiter pulse is the one sent least often
        histogram_sort_count(pulses);
        device->modulation = fsk ? FSK_PWM : OOK_PWM;
        device->sync_us = us(p[0].mean);
        device->short_us = us(std::min(p[1].mean, p[2].mean));
        device->long_us = us(std::max(p[1].mean, p[2].mean));
        device->reset_us = last_gap_limit_us(gaps, to_us);
    }
    else {
        fprintf(stderr, "No clue...\n");
    }
}

// ---- RfRaw frames for the pulse viewer ------------------------------------

constexpr unsigned RFRAW_MAX_BUCKETS = 8;
constexpr unsigned RFRAW_FRAME_BYTES = 1024;
constexpr unsigned RFRAW_MAX_FRAMES = 32;
// The repeat count is one byte; a longer run of equal groups starts a new frame.
constexpr uint8_t RFRAW_MAX_REPEATS = 255;

struct rfraw_frame {
    uint8_t bytes[RFRAW_FRAME_BYTES];
    unsigned len;
};

void frame_put(rfraw_frame *frame, unsigned value)
{
    if (frame->len < RFRAW_FRAME_BYTES) {
        frame->bytes[frame->len] = static_cast<uint8_t>(value);
    }
    frame->len = std::min(frame->len + 1, RFRAW_FRAME_BYTES);
}

void frame_put_buckets(rfraw_frame *frame, const histogram &timings, double to_us)
{
    for (unsigned b = 0; b < timings.used_bins; ++b) {
        // a word holds widths up to 65534 us; 0xFFFF stands for anything longer
        double width = std::clamp(timings.bins[b].mean * to_us, 0.0, 65535.0);
        auto word = static_cast<unsigned>(width);
        frame_put(frame, word >> 8);
        frame_put(frame, word & 0xff);
    }
}

// Index of the first timing bin whose range holds the width, or -1.
int timing_bucket(const histogram &timings, int32_t width)
{
    for (unsigned b = 0; b < timings.used_bins; ++b) {
        if (width >= timings.bins[b].min && width <= timings.bins[b].max) {
            return static_cast<int>(b);
        }
    }
    return -1;
}

// The data byte of every pair: a marked pulse nibble (8 + bucket) and a gap
// nibble. False when some width lies in no bucket, which happens only when
// the timing histogram dropped widths at its bin limit: such a package
// cannot be written as frames.
bool encode_pairs(const pulse_data *data, const histogram &timings, uint8_t *codes)
{
    for (unsigned i = 0; i < data->pulse_count; ++i) {
        int p = timing_bucket(timings, data->pulse[i]);
        int g = timing_bucket(timings, data->gap[i]);
        if (p < 0 || g < 0) {
            return false;
        }
        codes[i] = static_cast<uint8_t>(0x80 + 16 * p + g);
    }
    return true;
}

void print_frame(const rfraw_frame &frame)
{
    for (unsigned k = 0; k < frame.len; ++k) {
        fprintf(stderr, "%02X", frame.bytes[k]);
    }
}

// All pairs in one 0xB1 frame: for packages with at most two gap widths,
// where there are no groups to tell apart.
void print_single_frame(const pulse_data *data, const histogram &timings, const uint8_t *codes, double to_us)
{
    rfraw_frame frame{};
    frame_put(&frame, 0xaa);
    frame_put(&frame, 0xb1);
    frame_put(&frame, timings.used_bins);
    frame_put_buckets(&frame, timings, to_us);
    for (unsigned i = 0; i < data->pulse_count; ++i) {
        frame_put(&frame, codes[i]);
    }
    frame_put(&frame, 0x55);
    fprintf(stderr, "view at %s/pdv/#", PULSE_VIEWER_URL);
    print_frame(frame);
    fprintf(stderr, "\n");
}

// One 0xB0 frame per group of pulses, a group ending at a gap of the split
// width or more; a group equal to the one before only raises that frame's
// repeat count.
void print_split_frames(const pulse_data *data, const histogram &timings, const histogram &gaps, const uint8_t *codes,
        double to_us)
{
    int32_t split = gaps.bins[std::min(gaps.used_bins - 1, 3u)].min;
    rfraw_frame frames[RFRAW_MAX_FRAMES];
    unsigned kept = 0;
    unsigned pos = 0;
    unsigned n = data->pulse_count;
    while (pos < n && kept < RFRAW_MAX_FRAMES) {
        rfraw_frame *frame = &frames[kept];
        frame->len = 0;
        frame_put(frame, 0xaa);
        frame_put(frame, 0xb0);
        frame_put(frame, 0); // length, known once the frame is complete
        frame_put(frame, timings.used_bins);
        frame_put(frame, 1); // repeat count
        frame_put_buckets(frame, timings, to_us);
        bool group_end = false;
        while (pos < n && !group_end) {
            frame_put(frame, codes[pos]);
            group_end = data->gap[pos] >= split;
            ++pos;
        }
        frame_put(frame, 0x55);
        frame->bytes[2] = frame->len - 4 < 256 ? static_cast<uint8_t>(frame->len - 4) : 0;

        rfraw_frame *prev = kept > 0 ? &frames[kept - 1] : nullptr;
        if (prev && prev->len == frame->len && prev->bytes[4] < RFRAW_MAX_REPEATS
                && memcmp(prev->bytes + 5, frame->bytes + 5, frame->len - 5) == 0) {
            prev->bytes[4]++;
        }
        else {
            ++kept;
        }
    }
    fprintf(stderr, "view at %s/pdv/#", PULSE_VIEWER_URL);
    for (unsigned f = 0; f < kept; ++f) {
        if (f > 0) {
            fprintf(stderr, "+");
        }
        print_frame(frames[f]);
    }
    fprintf(stderr, "\n");
    if (kept == RFRAW_MAX_FRAMES) {
        fprintf(stderr, "Too many pulse groups (%u pulses missed in rfraw)\n", n - pos);
    }
}

void print_viewer_link(const pulse_data *data, const histogram &timings, const histogram &gaps, double to_us)
{
    if (timings.used_bins > RFRAW_MAX_BUCKETS) {
        return;
    }
    uint8_t codes[MAX_PULSES];
    if (!encode_pairs(data, timings, codes)) {
        return;
    }
    if (gaps.used_bins <= 2) {
        print_single_frame(data, timings, codes, to_us);
    }
    else {
        print_split_frames(data, timings, gaps, codes, to_us);
    }
}

// ---- Demodulation attempt -------------------------------------------------

void set_last_gap(pulse_data *data, const r_decoder &device, double to_us)
{
    // ends the slicer's last row exactly at the reset limit
    double gap = std::min(static_cast<double>(device.reset_us) / to_us + 1.0, static_cast<double>(INT32_MAX));
    data->gap[data->pulse_count - 1] = static_cast<int32_t>(gap);
}

void attempt_demodulation(pulse_data *data, r_decoder *device, double to_us)
{
    fprintf(stderr, "Attempting demodulation... short_width: %.0f, long_width: %.0f, reset_limit: %.0f, sync_width: %.0f\n",
            device->short_us, device->long_us, device->reset_us, device->sync_us);
    switch (device->modulation) {
    case OOK_MC_ZEROBIT:
        fprintf(stderr, "Use a flex decoder with -X 'n=name,m=OOK_MC_ZEROBIT,s=%.0f,l=%.0f,r=%.0f'\n", device->short_us,
                device->long_us, device->reset_us);
        set_last_gap(data, *device, to_us);
        pulse_slicer_manchester_zerobit(data, device);
        break;
    case OOK_PPM:
        fprintf(stderr, "Use a flex decoder with -X 'n=name,m=OOK_PPM,s=%.0f,l=%.0f,g=%.0f,r=%.0f'\n", device->short_us,
                device->long_us, device->gap_us, device->reset_us);
        set_last_gap(data, *device, to_us);
        pulse_slicer_ppm(data, device);
        break;
    case OOK_PWM:
    case FSK_PWM:
        fprintf(stderr, "Use a flex decoder with -X 'n=name,m=%s,s=%.0f,l=%.0f,r=%.0f,g=%.0f,t=%.0f,y=%.0f'\n",
                device->modulation == OOK_PWM ? "OOK_PWM" : "FSK_PWM", device->short_us, device->long_us, device->reset_us,
                device->gap_us, device->tolerance_us, device->sync_us);
        set_last_gap(data, *device, to_us);
        pulse_slicer_pwm(data, device);
        break;
    case FSK_PCM:
        fprintf(stderr, "Use a flex decoder with -X 'n=name,m=FSK_PCM,s=%.0f,l=%.0f,r=%.0f'\n", device->short_us,
                device->long_us, device->reset_us);
        pulse_slicer_pcm(data, device);
        break;
    default:
        fprintf(stderr, "Unsupported\n");
        break;
    }
}

} // namespace

void histogram_sum(histogram *hist, const int32_t *values, unsigned count)
{
    for (unsigned k = 0; k < count; ++k) {
        int32_t v = values[k];
        unsigned b = 0;
        while (b < hist->used_bins && !widths_close(hist->bins[b].mean, v)) {
            ++b;
        }
        if (b < hist->used_bins) {
            bin_absorb(&hist->bins[b], histogram_bin{1, static_cast<uint32_t>(v), v, v, v});
        }
        else if (hist->used_bins < MAX_HIST_BINS) {
            hist->bins[hist->used_bins++] = histogram_bin{1, static_cast<uint32_t>(v), v, v, v};
        }
    }
}

void histogram_fuse_bins(histogram *hist)
{
    for (unsigned i = 0; i + 1 < hist->used_bins; ++i) {
        unsigned j = i + 1;
        while (j < hist->used_bins) {
            if (widths_close(hist->bins[i].mean, hist->bins[j].mean)) {
                bin_absorb(&hist->bins[i], hist->bins[j]);
                histogram_remove_bin(hist, j);
            }
            else {
                ++j;
            }
        }
    }
}

void histogram_sort_mean(histogram *hist)
{
    histogram_exchange_sort(hist, [](const histogram_bin &b) { return b.mean; });
}

void histogram_sort_count(histogram *hist)
{
    histogram_exchange_sort(hist, [](const histogram_bin &b) { return b.count; });
}

void histogram_print(const histogram *hist, uint32_t sample_rate)
{
    for (unsigned i = 0; i < hist->used_bins; ++i) {
        histogram_bin const &bin = hist->bins[i];
        fprintf(stderr, " [%2u] count: %4u,  width: %4.0f us [%.0f;%.0f]\t(%4i S)\n", i, bin.count,
                bin.mean * 1000000.0 / sample_rate, bin.min * 1000000.0 / sample_rate, bin.max * 1000000.0 / sample_rate,
                bin.mean);
    }
}

void pulse_analyzer(pulse_data *data, int package_type)
{
    unsigned n = data->pulse_count;
    if (n == 0) {
        fprintf(stderr, "No pulses detected.\n");
        return;
    }
    double to_us = 1e6 / data->sample_rate;
    double to_ms = 1e3 / data->sample_rate;

    int32_t periods[MAX_PULSES];
    int64_t total = 0;
    for (unsigned k = 0; k < n; ++k) {
        // loaded pulse text may hold widths near the integer limit
        int64_t period = static_cast<int64_t>(data->pulse[k]) + data->gap[k];
        periods[k] = static_cast<int32_t>(std::clamp<int64_t>(period, INT32_MIN, INT32_MAX));
        total += period;
    }
    total -= data->gap[n - 1];

    histogram pulses;
    histogram gaps;
    histogram period_hist;
    histogram timings;
    histogram_build(&pulses, data->pulse, n);
    histogram_build(&gaps, data->gap, n - 1);
    histogram_build(&period_hist, periods, n - 1);
    timings = histogram{};
    histogram_sum(&timings, data->pulse, n);
    histogram_sum(&timings, data->gap, n);
    if (timings.used_bins > 1) {
        histogram_fuse_bins(&timings);
    }

    fprintf(stderr, "Analyzing pulses...\n");
    fprintf(stderr, "Total count: %4u,  width: %4.2f ms\t\t(%5" PRId64 " S)\n", n, static_cast<double>(total) * to_ms, total);
    fprintf(stderr, "Pulse width distribution:\n");
    histogram_print(&pulses, data->sample_rate);
    fprintf(stderr, "Gap width distribution:\n");
    histogram_print(&gaps, data->sample_rate);
    fprintf(stderr, "Pulse period distribution:\n");
    histogram_print(&period_hist, data->sample_rate);
    fprintf(stderr, "Pulse timing distribution:\n");
    histogram_print(&timings, data->sample_rate);
    fprintf(stderr, "Level estimates [high, low]: %6i, %6i\n", data->high_level, data->low_level);
    fprintf(stderr, "RSSI: %.1f dB SNR: %.1f dB Noise: %.1f dB\n", data->rssi_db, data->snr_db, data->noise_db);
    fprintf(stderr, "Frequency offsets [F1, F2]:  %6i, %6i\t(%+.1f kHz, %+.1f kHz)\n", data->f1_estimate, data->f2_estimate,
            data->f1_estimate / 32767.0 * data->sample_rate * 0.5 / 1000.0,
            data->f2_estimate / 32767.0 * data->sample_rate * 0.5 / 1000.0);
    fprintf(stderr, "Guessing modulation: ");

    if (pulses.used_bins > 1) {
        histogram_sort_mean(&pulses);
    }
    if (gaps.used_bins > 1) {
        histogram_sort_mean(&gaps);
    }
    // zero-width pulses are no modulation (RfRaw packages that begin with a gap)
    if (pulses.used_bins > 0 && pulses.bins[0].mean == 0) {
        histogram_remove_bin(&pulses, 0);
    }

    r_decoder device{};
    device.name = "Analyzer Device";
    guess_modulation(&device, n, &pulses, gaps, period_hist, package_type == PULSE_DATA_FSK, to_us);

    print_viewer_link(data, timings, gaps, to_us);

    if (device.modulation) {
        attempt_demodulation(data, &device, to_us);
    }
    fprintf(stderr, "\n");
}
