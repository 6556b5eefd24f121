// Text signal analyzer: pulse positions on a sample counter that runs across
// blocks, then two-means clustering of lengths and three-means clustering of
// distances. Counter arithmetic is unsigned 32-bit throughout: differences
// and squares wrap.
#include "am_analyze.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bitbuffer.h"
#include "logger.h"

namespace {

constexpr int32_t DEFAULT_LEVEL_LIMIT = 8000;
constexpr uint32_t OPEN = 0xffffffffu;
constexpr unsigned MAX_ITERATIONS = 9;
// Seeds for a minimum search over an empty set.
constexpr uint32_t NO_MINIMUM = 1000000;
// The printed signal span includes some lead-in before the first pulse and
// ends a little after the last one.
constexpr uint32_t SIGNAL_LEAD = 10000;
constexpr uint32_t SIGNAL_TAIL = 40000;

uint32_t square(uint32_t x)
{
    return x * x;
}

uint32_t mean_or_zero(uint32_t sum, uint32_t count)
{
    return count ? sum / count : 0;
}

void pulse_begins(am_analyzer *a, int16_t value, bool debug)
{
    a->pulse_start = a->sample_pos;
    a->pulses_found++;
    a->pulses[a->pulses_count] = {a->sample_pos, OPEN, OPEN};
    if (debug) {
        fprintf(stderr, "pulse_distance %u\n", a->sample_pos - a->pulse_end);
        fprintf(stderr, "pulse_start distance %u\n", a->pulse_start - a->last_pulse_start);
        fprintf(stderr, "pulse_start[%u] found at sample %u, value = %d\n", a->pulses_found, a->sample_pos, value);
    }
    a->ready = false;
    a->in_pulse = true;
    a->last_pulse_start = a->pulse_start;
}

// Returns false when the store overflowed and the rest of the block is skipped.
bool pulse_ends(am_analyzer *a, bool debug)
{
    uint32_t length = a->sample_pos - a->pulse_start;
    a->pulse_length_sum += length;
    a->pulse_length_count++;
    if (debug) {
        fprintf(stderr, "pulse_end  [%u] found at sample %u, pulse length = %u, pulse avg length = %u\n", a->pulses_found,
                a->sample_pos, length, mean_or_zero(a->pulse_length_sum, a->pulse_length_count));
    }
    a->pulse_end = a->sample_pos;
    a->in_pulse = false;
    // the start is written again: a classification while the pulse was open
    // may have emptied the store under it
    a->pulses[a->pulses_count] = {a->pulse_start, a->sample_pos, length};
    a->pulses_count++;
    if (a->pulses_count >= AM_MAX_PULSES) {
        a->pulses_count = 0;
        fprintf(stderr, "Too many pulses detected, probably bad input data or input parameters\n");
        return false;
    }
    return true;
}

void signal_ends(am_analyzer *a)
{
    uint32_t start = a->signal_start - SIGNAL_LEAD;
    uint32_t end = a->sample_pos - SIGNAL_TAIL;
    fprintf(stderr, "*** signal_start = %u, signal_end = %u, signal_len = %u, pulses_found = %u\n", start, end, end - start,
            a->pulses_found);
    am_analyze_classify(a);
    a->pulses_found = 0;
    a->signal_start = 0;
}

// Two clusters of pulse lengths; returns the limit between short and long
// and leaves the two centres in *shortest and *longest.
uint32_t cluster_lengths(const am_analyzer *a, uint32_t *shortest, uint32_t *longest)
{
    uint32_t lo = NO_MINIMUM;
    uint32_t hi = 0;
    for (unsigned k = 0; k < a->pulses_count; ++k) {
        if (a->pulses[k].start) {
            lo = std::min(lo, a->pulses[k].length);
            hi = std::max(hi, a->pulses[k].length);
        }
    }
    uint32_t t = (lo + hi) / 2;
    if (square(hi - lo) != 0) {
        for (unsigned i = 1; i <= MAX_ITERATIONS; ++i) {
            uint32_t sum_a = 0, count_a = 0, sum_b = 0, count_b = 0;
            for (unsigned k = 0; k < a->pulses_count; ++k) {
                if (!a->pulses[k].start) {
                    continue;
                }
                if (a->pulses[k].length < t) {
                    sum_a += a->pulses[k].length;
                    count_a++;
                }
                else {
                    sum_b += a->pulses[k].length;
                    count_b++;
                }
            }
            // An empty group has no centre; like the distance clustering it
            // gets 0, which steers a single cluster to distance coding.
            uint32_t new_lo = mean_or_zero(sum_a, count_a);
            uint32_t new_hi = mean_or_zero(sum_b, count_b);
            uint32_t delta = square(lo - new_lo) + square(hi - new_hi);
            lo = new_lo;
            hi = new_hi;
            t = (lo + hi) / 2;
            fprintf(stderr, "Iteration %u. t: %u    min: %u (%u)    max: %u (%u)    delta %u\n", i, t, lo, count_a, hi, count_b,
                    delta);
            if (delta == 0) {
                break;
            }
        }
    }
    *shortest = lo;
    *longest = hi;
    return t;
}

// Three clusters of distances: short, long and the gap between packets.
void cluster_distances(const uint32_t *distance, unsigned n, uint32_t *c)
{
    uint32_t dmin = NO_MINIMUM;
    uint32_t dmax = 0;
    for (unsigned k = 0; k < n; ++k) {
        // a zero distance is no gap at all, and the filler of unused entries
        if (distance[k]) {
            dmin = std::min(dmin, distance[k]);
            dmax = std::max(dmax, distance[k]);
        }
    }
    c[0] = dmin;
    c[1] = (dmin + dmax) / 2;
    c[2] = dmax;
    uint32_t lo = (c[0] + c[1]) / 2;
    uint32_t hi = (c[2] + c[1]) / 2;
    for (unsigned i = 0; i < MAX_ITERATIONS; ++i) {
        uint32_t sum[3] = {};
        uint32_t count[3] = {};
        for (unsigned k = 0; k < n; ++k) {
            uint32_t d = distance[k];
            if (!d) {
                continue;
            }
            unsigned group = d < lo ? 0 : d < hi ? 1 : 2;
            sum[group] += d;
            count[group]++;
        }
        uint32_t mean[3];
        for (unsigned g = 0; g < 3; ++g) {
            mean[g] = mean_or_zero(sum[g], count[g]);
        }
        uint32_t delta = square(c[0] - mean[0]) + square(c[1] - mean[1]) + square(c[2] - mean[2]);
        c[0] = std::max(dmin, mean[0]);
        c[1] = mean[1];
        c[2] = mean[2];
        lo = (c[0] + c[1]) / 2;
        hi = (c[1] + c[2]) / 2;
        if (delta == 0) {
            break;
        }
    }
}

} // namespace

am_analyzer *am_analyze_create()
{
    auto *a = static_cast<am_analyzer *>(calloc(1, sizeof(am_analyzer)));
    if (!a) {
        WARN_CALLOC("am_analyze_create");
    }
    return a;
}

void am_analyze_free(am_analyzer *a)
{
    free(a);
}

void am_analyze(am_analyzer *a, std::span<const int16_t> envelope, bool debug)
{
    int32_t threshold = a->level_limit ? a->level_limit : DEFAULT_LEVEL_LIMIT;
    for (int16_t s : envelope) {
        if (s > threshold) {
            if (a->signal_start == 0) {
                a->signal_start = a->sample_pos;
            }
            if (a->ready) {
                pulse_begins(a, s, debug);
            }
            a->sample_pos++;
            continue;
        }
        a->sample_pos++;
        if (s == threshold) {
            continue;
        }
        if (a->in_pulse && !pulse_ends(a, debug)) {
            return;
        }
        a->ready = true;
        if (a->signal_start != 0 && a->pulse_end + AM_SIGNAL_QUIET < a->sample_pos) {
            signal_ends(a);
        }
    }
}

void am_analyze_classify(am_analyzer *a)
{
    if (a->pulses[0].start == 0) {
        return; // no pulse was ever recorded
    }
    unsigned n = a->pulses_count;

    uint32_t shortest;
    uint32_t longest;
    uint32_t p_limit = cluster_lengths(a, &shortest, &longest);
    bool pulse_coding = shortest != 0 && longest / shortest > 1;
    if (pulse_coding) {
        fprintf(stderr, "Pulse coding: Short pulse length %u - Long pulse length %u\n", shortest, longest);
    }
    else {
        fprintf(stderr, "Distance coding: Pulse length %u\n", p_limit);
    }

    // distance[k] is the silence after pulse k
    uint32_t distance[AM_MAX_PULSES] = {};
    for (unsigned k = 1; k < n; ++k) {
        if (a->pulses[k].start) {
            distance[k - 1] = a->pulses[k].start - a->pulses[k - 1].end;
        }
    }
    uint32_t c[3];
    cluster_distances(distance, n, c);
    fprintf(stderr, "\nShort distance: %u, long distance: %u, packet distance: %u\n", c[0], c[1], c[2]);
    fprintf(stderr, "\np_limit: %u\n", p_limit);

    bitbuffer bits;
    bitbuffer_clear(&bits);
    uint32_t row_limit = (c[1] + c[2]) / 2;
    if (pulse_coding) {
        for (unsigned k = 0; k < n; ++k) {
            if (!a->pulses[k].length) {
                continue;
            }
            bitbuffer_add_bit(&bits, a->pulses[k].length >= p_limit);
            if (distance[k] >= row_limit) {
                bitbuffer_add_row(&bits);
            }
        }
    }
    else {
        uint32_t bit_limit = (c[0] + c[1]) / 2;
        for (unsigned k = 0; k < n; ++k) {
            uint32_t d = distance[k];
            if (!d) {
                continue;
            }
            if (d < bit_limit) {
                bitbuffer_add_bit(&bits, 0);
            }
            else if (d > bit_limit && d < row_limit) {
                bitbuffer_add_bit(&bits, 1);
            }
            else if (d > row_limit) {
                bitbuffer_add_row(&bits);
            }
        }
    }
    bitbuffer_print(&bits);
    a->pulses_count = 0;
}
