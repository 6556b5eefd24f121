// Pulse analyzer: helps to find the timings of an unknown transmitter. It
// clusters a package's pulse, gap and period widths, guesses the line code
// from the shape of the clusters, prints a ready-made flexible decoder
// specification and a pulse viewer link with the package as RfRaw frames.
// Everything goes to the error stream as plain text.
#pragma once

#include <cstdint>

#include "pulse_data.h"

constexpr unsigned MAX_HIST_BINS = 16;

// One cluster of widths, all in samples.
struct histogram_bin {
    uint32_t count;
    uint32_t sum;
    int32_t mean;
    int32_t min;
    int32_t max;
};

struct histogram {
    uint32_t used_bins;
    histogram_bin bins[MAX_HIST_BINS];
};

// Adds `count` widths in order; a width close to no bin of a full histogram
// is dropped.
void histogram_sum(histogram *hist, const int32_t *values, unsigned count);
// Merges bins whose means have come close to each other.
void histogram_fuse_bins(histogram *hist);
// Orders the bins by mean, smallest first.
void histogram_sort_mean(histogram *hist);
// Orders the bins by count, rarest first.
void histogram_sort_count(histogram *hist);
void histogram_print(const histogram *hist, uint32_t sample_rate);

// Analyzes one finished package; `package_type` is PULSE_DATA_OOK or
// PULSE_DATA_FSK. The package's last gap may be changed for the slicer run.
void pulse_analyzer(pulse_data *data, int package_type);

// The web pulse viewer that the printed link opens; the RfRaw hex follows "#".
extern const char *const PULSE_VIEWER_URL;
