#include "pulse_detect_fsk.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The detectors only ever see the first burst of a package, but a long FSK
// burst can hold far more runs than the record; dropping the oldest half keeps
// the most recent 600 to 1199 pairs, which is where a decoder finds the end
// of a message.
void store_gap(pulse_data *fsk_pulses, uint32_t run_length)
{
    fsk_pulses->gap[fsk_pulses->pulse_count] = static_cast<int32_t>(run_length);
    fsk_pulses->pulse_count += 1;
    if (fsk_pulses->pulse_count > MAX_PULSES - 1)
        pulse_data_shift(fsk_pulses);
}

// A run shorter than this is taken for a glitch of the discriminator rather
// than a bit of the signal.
constexpr uint32_t FSK_MIN_RUN = 10;

// A step this large in the FM signal after the settling samples is the first
// frequency change of the burst.
constexpr int FSK_DEFAULT_FM_DELTA = 3000;

// Each extreme of the minmax detector decays toward the signal by this much
// per sample while the signal is on the other side of the midpoint.
constexpr int FSK_MINMAX_DECAY = 10;

} // namespace

void pulse_detect_fsk_init(fsk_detect *fsk)
{
    *fsk = fsk_detect{};
    fsk->var_max = INT16_MIN;
    fsk->var_min = INT16_MAX;
    // The discriminator output is still settling on the carrier's rising edge.
    fsk->skip_count = 40;
}

void pulse_detect_fsk_classic(fsk_detect *fsk, int16_t fm_n, pulse_data *fsk_pulses)
{
    int const fm = fm_n;
    int const d1 = std::abs(fm - fsk->f1_est);
    int const d2 = std::abs(fm - fsk->f2_est);
    fsk->run_length += 1;

    switch (fsk->run_state) {
    case FSK_INIT:
        if (fsk->run_length < FSK_MIN_RUN) {
            // A quick average while the first samples come in.
            fsk->f1_est = fsk->f1_est / 2 + fm / 2;
        }
        else if (d1 <= FSK_DEFAULT_FM_DELTA) {
            fsk->f1_est += fm / 16 - fsk->f1_est / 16;
        }
        else if (fm > fsk->f1_est) {
            // The frequency rose, so what was tracked so far is F2: the burst
            // opens with a gap and an empty pulse.
            fsk->f2_est = fsk->f1_est;
            fsk->f1_est = fm;
            fsk_pulses->pulse[fsk_pulses->pulse_count] = 0;
            fsk_pulses->gap[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
            fsk_pulses->pulse_count += 1;
            fsk->run_length = 0;
            fsk->run_state = FSK_F1;
        }
        else {
            fsk->f2_est = fm;
            fsk_pulses->pulse[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
            fsk->run_length = 0;
            fsk->run_state = FSK_F2;
        }
        break;

    case FSK_F1:
        if (d1 > d2) {
            fsk->run_state = FSK_F2;
            if (fsk->run_length >= FSK_MIN_RUN) {
                fsk_pulses->pulse[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
                fsk->run_length = 0;
            }
            else {
                // Merge the glitch back into the F2 run before it.
                fsk_pulses->pulse_count -= 1;
                fsk->run_length += fsk_pulses->gap[fsk_pulses->pulse_count];
                if (fsk_pulses->pulse_count == 0 && fsk_pulses->pulse[0] == 0) {
                    // Only the leading gap was left: start over on it.
                    fsk->run_state = FSK_INIT;
                    fsk->f1_est = fsk->f2_est;
                }
            }
        }
        else if (fm > fsk->f1_est) {
            // Follow rises fast and falls slowly, so the estimate settles on
            // the plateau rather than on the edges.
            fsk->f1_est += fm / 16 - fsk->f1_est / 16;
        }
        else {
            fsk->f1_est += fm / 64 - fsk->f1_est / 64;
        }
        break;

    case FSK_F2:
        if (d1 < d2) {
            fsk->run_state = FSK_F1;
            if (fsk->run_length >= FSK_MIN_RUN) {
                store_gap(fsk_pulses, fsk->run_length);
                fsk->run_length = 0;
            }
            else {
                // Merge the glitch back into the F1 run before it.
                fsk->run_length += fsk_pulses->pulse[fsk_pulses->pulse_count];
                if (fsk_pulses->pulse_count == 0)
                    fsk->run_state = FSK_INIT;
            }
        }
        else if (fm < fsk->f2_est) {
            fsk->f2_est += fm / 16 - fsk->f2_est / 16;
        }
        else {
            fsk->f2_est += fm / 64 - fsk->f2_est / 64;
        }
        break;

    case FSK_ERROR:
        break;

    default:
        fprintf(stderr, "pulse_detect_fsk_classic(): Unknown FSK state!!\n");
        fsk->run_state = FSK_ERROR;
        break;
    }
}

void pulse_detect_fsk_minmax(fsk_detect *fsk, int16_t fm_n, pulse_data *fsk_pulses)
{
    if (fsk->skip_count > 0) {
        fsk->skip_count -= 1;
        return;
    }

    int const fm = fm_n;
    if (fm > fsk->var_max)
        fsk->var_max = fm_n;
    if (fm < fsk->var_min)
        fsk->var_min = fm_n;
    int const mid = static_cast<int16_t>((fsk->var_max + fsk->var_min) / 2);

    if (fm > mid)
        fsk->var_max = static_cast<int16_t>(fsk->var_max - FSK_MINMAX_DECAY);
    if (fm < mid)
        fsk->var_min = static_cast<int16_t>(fsk->var_min + FSK_MINMAX_DECAY);
    fsk->run_length += 1;

    bool const high = fm > mid;
    bool const low = fm < mid;

    switch (fsk->run_state) {
    case FSK_INIT:
        // Nothing is stored yet: the first run counts from the package start.
        fsk->run_state = high ? FSK_F1 : FSK_F2;
        break;

    case FSK_F1:
        if (low) {
            fsk_pulses->pulse[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
            fsk->run_length = 0;
            fsk->run_state = FSK_F2;
        }
        fsk->f2_est += fm / 64 - fsk->f2_est / 64;
        break;

    case FSK_F2:
        if (high) {
            store_gap(fsk_pulses, fsk->run_length);
            fsk->run_length = 0;
            fsk->run_state = FSK_F1;
        }
        fsk->f1_est += fm / 64 - fsk->f1_est / 64;
        break;

    case FSK_ERROR:
        break;

    default:
        fprintf(stderr, "pulse_detect_fsk_minmax(): Unknown FSK state!!\n");
        fsk->run_state = FSK_ERROR;
        break;
    }
}

void pulse_detect_fsk_wrap_up(fsk_detect *fsk, pulse_data *fsk_pulses)
{
    if (fsk_pulses->pulse_count >= MAX_PULSES)
        return;

    fsk->run_length += 1;
    if (fsk->run_state == FSK_F1) {
        fsk_pulses->pulse[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
        fsk_pulses->gap[fsk_pulses->pulse_count] = 0;
    }
    else {
        fsk_pulses->gap[fsk_pulses->pulse_count] = static_cast<int32_t>(fsk->run_length);
    }
    fsk_pulses->pulse_count += 1;
}
