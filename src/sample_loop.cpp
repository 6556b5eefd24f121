// One block of samples, from a receiver or a file: measure its level, follow
// the noise floor, demodulate, cut it into pulse packages, decode each
// package, write the dumps, then apply the time rules.
#include "sample_loop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "am_analyze.h"
#include "baseband.h"
#include "compat_alarm.h"
#include "compat_time.h"
#include "logger.h"
#include "net_mgr.h"
#include "pulse_analyzer.h"
#include "pulse_detect.h"
#include "raw_output.h"
#include "samp_grab.h"
#include "sdr.h"

namespace {
// The largest already demodulated block that sdr_callback copies into a 16-bit buffer: 8388608
// bytes hold 4194304 values.
constexpr uint32_t MAX_PREDEMOD_BYTES = 8388608;

// Dump conversions go through a small scratch buffer, a chunk at a time, so
// that no block size needs an allocation.
constexpr unsigned DUMP_CHUNK_SAMPLES = 4096;

// The pulse stage asks this once per block, to know whether the logic buffer must be cleared and
// drawn.
bool has_dumper_format(demod_state *demod, uint32_t format)
{
    for (unsigned i = 0; i < demod->dump_targets.count; ++i) {
        if (static_cast<file_info *>(demod->dump_targets.items[i])->format == format) {
            return true;
        }
    }
    return false;
}

// Complex sample i, component c (0 = I, 1 = Q), as a value in -1..1 scaled to 32768.
int32_t component(const uint8_t *iq, int sample_size, unsigned i, int c)
{
    // The 8-bit zero point is 128, so byte 0 becomes -32768 and byte 255 becomes 127 * 256 =
    // 32512. Both fit in 16 bits, which the narrowing in write_converted relies on.
    if (sample_size == 2) {
        return (static_cast<int32_t>(iq[2 * i + c]) - 128) << 8;
    }
    // Copied bytewise, because the raw pointer carries no alignment promise for a 16-bit read.
    // Sizes other than 2 are read as 4 bytes per sample.
    int16_t v;
    memcpy(&v, iq + 4 * i + 2 * c, sizeof(v));
    return v;
}

// Writes `n` complex samples of the raw block converted to the dumper's format.
// Returns false on a short write.
bool write_converted(FILE *file, uint32_t format, const uint8_t *iq, unsigned n, int sample_size)
{
    // Eight bytes per sample is the widest output, two floats for CF32; the narrower formats fill
    // part of the chunk.
    alignas(8) uint8_t chunk[DUMP_CHUNK_SAMPLES * 8];
    // The last chunk may be short: 10000 samples go out as 4096, 4096 and 1808.
    for (unsigned start = 0; start < n; start += DUMP_CHUNK_SAMPLES) {
        unsigned count = std::min(DUMP_CHUNK_SAMPLES, n - start);
        size_t bytes = 0;
        for (unsigned k = 0; k < count; ++k) {
            unsigned i = start + k;
            for (int c = 0; c < 2; ++c) {
                int32_t v = component(iq, sample_size, i, c);
                int16_t raw16 = sample_size == 2 ? static_cast<int16_t>(v) : static_cast<int16_t>(v);
                switch (format) {
                case FMT_CU8:
                    // The cast wraps modulo 256, so subtracting 128 equals adding it: 0 gives 128,
                    // 32767 gives 127 - 128 = -1, stored as 255, and -32768 gives -256, stored as
                    // 0.
                    chunk[bytes++] = sample_size == 2 ? iq[2 * i + c] : static_cast<uint8_t>(raw16 / 256 - 128);
                    break;
                case FMT_CS8:
                    chunk[bytes++] = static_cast<uint8_t>(sample_size == 2 ? iq[2 * i + c] - 128 : raw16 >> 8);
                    break;
                case FMT_CS16:
                    memcpy(chunk + bytes, &raw16, 2);
                    bytes += 2;
                    break;
                case FMT_CF32: {
                    float f = static_cast<float>(v) / 32768.0f;
                    memcpy(chunk + bytes, &f, 4);
                    bytes += 4;
                    break;
                }
                case FMT_I_F32:
                case FMT_Q_F32:
                    if ((format == FMT_I_F32) == (c == 0)) {
                        float f = static_cast<float>(v) / 32768.0f;
                        memcpy(chunk + bytes, &f, 4);
                        bytes += 4;
                    }
                    break;
                default:
                    break;
                }
            }
        }
        if (fwrite(chunk, 1, bytes, file) != bytes) {
            return false;
        }
    }
    return true;
}

// Same chunking as write_converted, for the one-value-per-sample signals: 16384 becomes 0.5, and
// the result stays in -1 up to just below 1.
bool write_scaled_floats(FILE *file, const int16_t *values, unsigned n)
{
    float chunk[DUMP_CHUNK_SAMPLES];
    for (unsigned start = 0; start < n; start += DUMP_CHUNK_SAMPLES) {
        unsigned count = std::min(DUMP_CHUNK_SAMPLES, n - start);
        for (unsigned k = 0; k < count; ++k) {
            chunk[k] = values[start + k] / 32768.0f;
        }
        if (fwrite(chunk, sizeof(float), count, file) != count) {
            return false;
        }
    }
    return true;
}

// Writes the block unconverted where the dump format already matches the input's sample size, and
// converts it otherwise. The demodulated and logic formats ignore the raw block and take their
// data from the buffers the earlier stages filled, so this must run after them.
bool write_dumper(file_info *dumper, const uint8_t *iq, unsigned n, demod_state *demod)
{
    FILE *file = dumper->file;
    int sample_size = demod->sample_size;
    switch (dumper->format) {
    case FMT_CU8:
        if (sample_size == 2) {
            return fwrite(iq, 1, 2 * n, file) == 2 * n;
        }
        return write_converted(file, dumper->format, iq, n, sample_size);
    case FMT_CS16:
        if (sample_size == 4) {
            return fwrite(iq, 1, 4 * n, file) == 4 * n;
        }
        return write_converted(file, dumper->format, iq, n, sample_size);
    case FMT_CS8:
    case FMT_CF32:
    case FMT_I_F32:
    case FMT_Q_F32:
        return write_converted(file, dumper->format, iq, n, sample_size);
    case FMT_AM_S16:
        return fwrite(demod->envelope_buf, 2, n, file) == n;
    case FMT_FM_S16:
        return fwrite(demod->raw_envelope_buf, 2, n, file) == n;
    case FMT_AM_F32:
        return write_scaled_floats(file, demod->envelope_buf, n);
    case FMT_FM_F32:
        return write_scaled_floats(file, demod->raw_envelope_buf, n);
    case FMT_LOGIC_U8:
        return fwrite(demod->logic_buf, 1, n, file) == n;
    default: {
        // whole samples only: a trailing partial sample of a misaligned block is not written
        size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(sample_size);
        return fwrite(iq, 1, bytes, file) == bytes;
    }
    }
}

// Mode 1 acts on every package, 2 on packages without events, 3 on those with events.
bool mode_selects(int mode, int events)
{
    // Other values, 0 included, select nothing.
    return mode == 1 || (mode == 2 && events == 0) || (mode == 3 && events > 0);
}

// Runs the decoders on one finished package and returns their event count. That count decides
// whether the package is also printed as raw data or analyzed, and the caller adds it to the
// totals of the block and the frame.
int handle_package(r_config *cfg, pulse_data *pulses, bool fsk, unsigned n)
{
    demod_state *demod = cfg->demod;
    calc_rssi_snr(cfg, pulses);
    if (demod->analyze_pulses) {
        char time_str[64];
        fprintf(stderr, fsk ? "Detected FSK package\t%s\n" : "Detected OOK package\t%s\n",
                time_pos_str(cfg, static_cast<unsigned>(pulses->start_lag), time_str));
    }
    int events = fsk ? run_fsk_demods(&demod->active_decoders, pulses) : run_ook_demods(&demod->active_decoders, pulses);
    if (fsk) {
        cfg->fsk_frames++;
    }
    else {
        cfg->ook_frames++;
    }
    if (events > 0) {
        cfg->event_frames++;
    }
    for (unsigned i = 0; i < demod->dump_targets.count; ++i) {
        auto *dumper = static_cast<file_info *>(demod->dump_targets.items[i]);
        if (dumper->format == FMT_VCD) {
            pulse_data_print_vcd(dumper->file, pulses, fsk ? '"' : '\'');
        }
        else if (dumper->format == FMT_LOGIC_U8) {
            // Draws into the shared logic buffer and writes no file yet; the dump loop of
            // sdr_callback writes the buffer once the whole block is drawn.
            pulse_data_dump_raw(demod->logic_buf, n, cfg->samples_processed, pulses, fsk ? 4 : 2);
        }
        else if (dumper->format == FMT_OOK) {
            pulse_data_dump(dumper->file, pulses);
        }
    }
    if (cfg->verbosity > 7) {
        pulse_data_print(pulses);
    }
    if (mode_selects(cfg->raw_mode, events)) {
        event_occurred_handler(cfg, pulse_data_print_data(pulses));
    }
    // With grab mode 2 or 3 the analyzer is limited to packages that the same mode selects: in
    // mode 2, a package that gave an event is not analyzed.
    if (demod->analyze_pulses && (cfg->grab_mode <= 1 || mode_selects(cfg->grab_mode, events))) {
        pulse_analyzer(pulses, fsk ? PULSE_DATA_FSK : PULSE_DATA_OOK);
    }
    return events;
}

// Saves the closed frame with a pad of an eighth of a block on either side.
void save_frame(demod_state *demod, unsigned n)
{
    // Ages count samples back from the end of the current block. With n = 131072, a start age of
    // 300000 and an end age of 200000, the pad is 16384, the length 100000 + 32768 = 132768 and
    // the end 183616. The caller has checked that the end age exceeds n, so the subtraction of the
    // pad cannot wrap.
    unsigned pad = n / 8;
    unsigned len = demod->frame_start_age - demod->frame_end_age + 2 * pad;
    unsigned end = demod->frame_end_age - pad;
    if (demod->silence_block) {
        // the ring ends before this block: count back from its last real
        // sample, and lose the part of the pad that only silence would fill
        unsigned real_after_end = demod->frame_end_age - n;
        // With n = 131072 and an end age of 141072, 10000 real samples follow the frame. The pad
        // wants 16384, so the length loses 6384 and the saved stretch runs up to the newest sample
        // in the ring.
        if (real_after_end < pad) {
            len -= pad - real_after_end;
            end = 0;
        }
        else {
            end = real_after_end - pad;
        }
    }
    samp_grab_write(demod->grabber, len, end);
}

// Drains the packages of one block, then decides whether the current frame is over. A frame is a
// run of packages that may span several blocks; its ages and event count live in demod between
// calls. It must be called even for a block the squelch skips, so that an open frame can still
// close.
void run_pulse_stage(r_config *cfg, unsigned n, bool process_block, int fsk_mode, const int16_t *fm)
{
    demod_state *demod = cfg->demod;
    bool logic_dump = has_dumper_format(demod, FMT_LOGIC_U8);
    if (logic_dump) {
        // The buffer is reused for each block, so pulses drawn for the previous one would show up
        // again.
        memset(demod->logic_buf, 0, n);
    }
    int block_events = 0;
    if (process_block) {
        int kind;
        // The detector is called on the same block until it returns 0, because one block may hold
        // several packages.
        while ((kind = pulse_detect_package(demod->pulse_detector, demod->envelope_buf, fm, static_cast<int>(n), cfg->samp_rate,
                        cfg->samples_processed, &demod->pulse_data, &demod->fsk_pulses, fsk_mode)) != 0) {
            // A start age of 0 means no frame is open. The first package sets it, and later ones
            // move just the end.
            if (!demod->frame_start_age) {
                demod->frame_start_age = static_cast<uint32_t>(demod->pulse_data.start_lag);
            }
            demod->frame_end_age = static_cast<uint32_t>(demod->pulse_data.end_lag);
            if (kind == PULSE_DATA_OOK) {
                block_events += handle_package(cfg, &demod->pulse_data, false, n);
            }
            else if (kind == PULSE_DATA_FSK) {
                block_events += handle_package(cfg, &demod->fsk_pulses, true, n);
            }
        }
    }
    // Summed over the blocks of the frame, so that the grab mode judges the frame as a whole.
    demod->frame_events += block_events;
    // With blocks of 1000 samples, a frame that ended 200 before the end of one block has age 1200
    // in the next. If no new package has reset the end age by then, 1200 > 1000 closes it. The
    // wait leaves room for a following package and for the pad after the signal.
    if (demod->frame_start_age && demod->frame_end_age > n) {
        // the frame ended before this block began
        bool demodulated = demod->input_info.format == FMT_AM_S16 || demod->input_info.format == FMT_FM_S16;
        if (demod->grabber && !demodulated && mode_selects(cfg->grab_mode, demod->frame_events)) {
            save_frame(demod, n);
        }
        demod->frame_start_age = 0;
        demod->frame_events = 0;
    }
    if (logic_dump) {
        // Draws what the detector has left in the two pulse sets after its last call, in addition
        // to the packages drawn in handle_package.
        pulse_data_dump_raw(demod->logic_buf, n, cfg->samples_processed, &demod->pulse_data, 2);
        pulse_data_dump_raw(demod->logic_buf, n, cfg->samples_processed, &demod->fsk_pulses, 4);
    }
    // The alarm is switched off before the decision is carried out. A flag of 1 ends the run;
    // other nonzero values request a hop, which apply_time_rules performs at the end of this same
    // block.
    if (block_events > 0 && cfg->after_successful_events_flag) {
        win_alarm(0);
        if (cfg->after_successful_events_flag == 1) {
            cfg->stop_requested = 1;
        }
        else {
            cfg->hop_pending = 1;
        }
    }
}

// 16-bit samples always become magnitudes, 8-bit ones only with the
// magnitude estimator; the detector's levels must be on the same scale as
// the AM signal it is fed, or a magnitude signal needs twice the SNR in dB.
int magnitude_signal(const demod_state *demod)
{
    return demod->magnitude_estimator || demod->sample_size != 2;
}

void track_levels(r_config *cfg, float block_level, time_t prev_second, bool noise_only)
{
    demod_state *demod = cfg->demod;
    // A level of 0 means no estimate yet, so the floor starts 3 dB below the detection level. From
    // a level of -12 dB it starts at -15, and a first noise block of -23 dB moves it to (-105 -
    // 23) / 8 = -16.
    float noise = demod->noise_level != 0.0f ? demod->noise_level : demod->effective_min_level - 3.0f;
    if (noise_only) {
        demod->noise_level = (noise * 7 + block_level) / 8;
        // The threshold follows the floor at a distance of 3 dB, but moves only for a change of
        // more than 1 dB, to avoid resetting the detector for every small drift. With a minimum of
        // -12 and a floor of -20 it becomes -17; a later floor of -20.5 is just 0.5 off and
        // changes nothing.
        if (demod->auto_level > 0 && demod->noise_level < demod->min_level - 3
                && std::fabs(demod->effective_min_level - demod->noise_level - 3) > 1) {
            demod->effective_min_level = demod->noise_level + 3;
            print_logf(LOG_WARNING, "Auto Level", "Estimated noise level is %.1f dB, adjusting minimum detection level to %.1f dB",
                    demod->noise_level, demod->effective_min_level);
            pulse_detect_set_levels(demod->pulse_detector, magnitude_signal(demod), demod->level_limit,
                    demod->effective_min_level, demod->min_snr, demod->detector_verbosity);
        }
    }
    else {
        // A signal block counts for 1/32 instead of 1/8, so a transmission hardly lifts the floor
        // while a lasting rise is still learned: from -20 dB, a block at -4 dB gives -19.5.
        demod->noise_level = (noise * 31 + block_level) / 32;
    }
    // Several blocks can fall in one second; comparing with the previous block's second keeps the
    // report to one per matching second.
    time_t second = demod->block_time.tv_sec;
    if (cfg->report_noise && second != prev_second && second % cfg->report_noise == 0) {
        print_logf(LOG_WARNING, "Auto Level", "Current %s level %.1f dB, estimated noise %.1f dB",
                noise_only ? "noise" : "signal", block_level, demod->noise_level);
    }
}

} // namespace

// Handles one block from start to end. The stages share the buffers in demod, and some overwrite
// what an earlier one left, so their order matters. A silence block takes the same path through
// the detector, which lets the last package and frame finish, but it is kept out of the raw
// outputs, the ring, the dumps and the byte limit.
void sdr_callback(unsigned char *iq_buf, uint32_t len, r_config *cfg)
{
    demod_state *demod = cfg->demod;

    // The whole block as read, before the sample limit cuts it. Raw outputs
    // and the grabber keep real I/Q samples only: never the closing silence,
    // never a demodulated input.
    bool raw_samples = !demod->silence_block && demod->input_info.format != FMT_AM_S16 && demod->input_info.format != FMT_FM_S16;
    if (raw_samples) {
        for (unsigned i = 0; i < cfg->raw_output_list.count; ++i) {
            raw_output_frame(static_cast<raw_output *>(cfg->raw_output_list.items[i]), iq_buf, len, demod->sample_size);
        }
    }

    // the closing silence was never read: the sample limit does not count it
    if (!demod->silence_block && cfg->bytes_to_read && cfg->bytes_to_read <= len) {
        // A limit that falls exactly on the end of the block also stops here, without waiting for
        // another block. A count of 0 means no limit.
        cfg->stop_requested = 1;
        len = static_cast<uint32_t>(cfg->bytes_to_read);
    }

    // Kept before the clock is read again, since track_levels compares the two.
    time_t prev_second = demod->block_time.tv_sec;
    get_time_now(&demod->block_time);

    unsigned sample_size = static_cast<unsigned>(demod->sample_size);
    unsigned n = len / sample_size;
    if (len % sample_size) {
        print_log(LOG_WARNING, "src/sample_loop", "Sample buffer length not aligned to sample size!");
    }
    // Not even one sample: the rest is skipped, including the time rules at the end.
    if (len < sample_size) {
        print_log(LOG_WARNING, "src/sample_loop", "Sample buffer too short!");
        return;
    }
    if (n > MAX_DEMOD_SAMPLES) {
        n = MAX_DEMOD_SAMPLES; // never beyond the buffers of the largest block
    }

    // Moves the ages to the end of the new block before the detector reports lags against it. Zero
    // is left alone because it means unset.
    if (demod->frame_start_age) {
        demod->frame_start_age += n;
    }
    if (demod->frame_end_age) {
        demod->frame_end_age += n;
    }
    // Re-armed by each block, so the watchdog fires when blocks stop coming.
    win_alarm(3);

    // This must come before the pulse stage: save_frame counts back from the newest sample in the
    // ring, which has to be the end of this block.
    if (demod->grabber && raw_samples) {
        // whole samples only, so that positions in the ring stay on sample boundaries
        samp_grab_push(demod->grabber, iq_buf, static_cast<size_t>(n) * sample_size);
    }

    // The unfiltered envelope is unsigned but shares its storage with the signed FM output that
    // may replace it below.
    auto *envelope_out = reinterpret_cast<uint16_t *>(demod->raw_envelope_buf);
    std::span<uint16_t> raw_env(envelope_out, n);
    float block_level;
    if (sample_size == 2) {
        std::span<const uint8_t> iq(iq_buf, 2 * n);
        block_level = demod->magnitude_estimator ? magnitude_est_cu8(iq, raw_env) : envelope_detect(iq, raw_env);
    }
    else {
        // The cast needs a block aligned for 16-bit values.
        std::span<const int16_t> iq(reinterpret_cast<const int16_t *>(iq_buf), 2 * n);
        block_level = magnitude_est_cs16(iq, raw_env);
    }

    // Zero means not set yet; from here on track_levels may lower it.
    if (demod->effective_min_level == 0.0f) {
        demod->effective_min_level = demod->min_level;
    }
    if (demod->pulse_detector->magnitude_estimator != magnitude_signal(demod)) {
        // the sample size is known only once an input is open
        pulse_detect_set_levels(demod->pulse_detector, magnitude_signal(demod), demod->level_limit,
                demod->effective_min_level, demod->min_snr, demod->detector_verbosity);
    }
    // Taken before track_levels changes the floor, so the block is judged against the noise known
    // before it. With a floor of -20 dB, a block at -17.5 is noise and one at -17 is not.
    float noise = demod->noise_level != 0.0f ? demod->noise_level : demod->effective_min_level - 3.0f;
    bool noise_only = block_level < noise + 3.0f;
    // The squelch skips filtering, demodulation and detection for a noise block, but just for live
    // input when no analysis, dump or grabber needs each sample. The noise floor is updated either
    // way.
    bool process_block = demod->squelch_margin <= 0 || !noise_only || demod->input_info.format || demod->analyze_pulses
            || demod->dump_targets.count || demod->grabber;
    track_levels(cfg, block_level, prev_second, noise_only);

    if (process_block) {
        baseband_low_pass_filter(std::span<const uint16_t>(envelope_out, n), std::span<int16_t>(demod->envelope_buf, n),
                &demod->lowpass_state);
    }

    // Mode 2 chooses by the tuned frequency: 868 MHz gives 1, 433 MHz gives 0. It is evaluated per
    // block because a hop can change the frequency.
    int fsk_mode = cfg->fsk_pulse_detect_mode;
    if (fsk_mode == 2) {
        fsk_mode = cfg->freq_list[cfg->freq_index] > 800000000 ? 1 : 0;
    }

    // The FM output overwrites the unfiltered envelope in place, so the low-pass filter above must
    // have read it already.
    int16_t *fm_buf = demod->raw_envelope_buf;
    if (demod->fm_demod_enabled && process_block) {
        // A configured cutoff of 0 selects the default, which is twice as wide when the FSK mode
        // is nonzero.
        float cutoff = demod->lowpass_cutoff != 0.0f ? demod->lowpass_cutoff : (fsk_mode ? 0.2f : 0.1f);
        fm_discriminator_state *fm_state = &demod->fm_demod_state;
        if (sample_size == 2) {
            baseband_demod_FM(std::span<const uint8_t>(iq_buf, 2 * n), std::span<int16_t>(fm_buf, n), cfg->samp_rate, cutoff, fm_state);
        }
        else {
            baseband_demod_FM_cs16(std::span<const int16_t>(reinterpret_cast<const int16_t *>(iq_buf), 2 * n),
                    std::span<int16_t>(fm_buf, n), cfg->samp_rate, cutoff, fm_state);
        }
    }

    // Such input is no I/Q data, so what the stages above computed for its buffer is replaced by
    // the block itself, before the detector reads it.
    if (demod->input_info.format == FMT_AM_S16 || demod->input_info.format == FMT_FM_S16) {
        if (len > MAX_PREDEMOD_BYTES) {
            fprintf(stderr, "FATAL: Buffer too small from src/sample_loop:%d\n", __LINE__);
            exit(1);
        }
        int16_t *dst = demod->input_info.format == FMT_AM_S16 ? demod->envelope_buf : fm_buf;
        memcpy(dst, iq_buf, len);
    }

    if (demod->active_decoders.count || demod->analyze_pulses || demod->dump_targets.count || demod->grabber) {
        run_pulse_stage(cfg, n, process_block, fsk_mode, fm_buf);
    }
    if (demod->analyzer) {
        am_analyze(demod->analyzer, std::span<const int16_t>(demod->envelope_buf, n), cfg->verbosity > 5);
    }

    // Runs after the pulse stage, which draws the logic buffer. VCD and OOK dumps are skipped
    // because handle_package writes them package by package.
    for (unsigned i = 0; i < demod->dump_targets.count && !demod->silence_block; ++i) {
        auto *dumper = static_cast<file_info *>(demod->dump_targets.items[i]);
        if (!dumper->file || dumper->format == FMT_VCD || dumper->format == FMT_OOK) {
            continue;
        }
        // Cleared so that the EPIPE test below sees the result of this write and not an older
        // error.
        errno = 0;
        if (!write_dumper(dumper, iq_buf, n, demod)) {
            cfg->stop_requested = 1;
            if (errno != EPIPE) { // a reader that closed its pipe has what it wanted
                print_log(LOG_ERROR, "src/sample_loop", "Short write, samples lost, exiting!");
                cfg->exit_status = 1; // samples were lost: the run failed
            }
        }
    }

    // Advanced after the pulse stage, which was given the count as it stood before this block.
    cfg->samples_processed += n;
    if (!demod->silence_block && cfg->bytes_to_read) {
        // The minimum keeps the unsigned count from wrapping. Once it reaches 0 it would read as
        // no limit, and it is the stop request made above that keeps sdr_handler from passing on
        // further blocks.
        cfg->bytes_to_read -= std::min<uint64_t>(cfg->bytes_to_read, len);
    }

    apply_time_rules(cfg, time(nullptr));
}

// The hop comes last on purpose: the schedule and a successful event merely mark it as pending, so
// a stop decided in the same block still prevents it.
void apply_time_rules(r_config *cfg, time_t now)
{
    // With three frequencies and the intervals 600 and 60, the third frequency also stays for 60
    // seconds.
    if (cfg->hop_times > 0 && cfg->frequencies > 1) {
        // later frequencies keep the last interval given
        int index = cfg->freq_index < cfg->hop_times ? cfg->freq_index : cfg->hop_times - 1;
        if (now - cfg->tuned_at >= cfg->hop_intervals[index]) {
            win_alarm(0);
            cfg->hop_pending = 1;
        }
    }
    if (cfg->duration > 0 && now >= cfg->run_deadline) {
        win_alarm(0);
        cfg->stop_requested = 1;
        print_log(LOG_CRITICAL, "Input", "Time expired, exiting!");
    }
    if (cfg->report_stats && cfg->stats_interval && now >= cfg->next_stats_at) {
        event_occurred_handler(cfg, create_report_data(cfg, cfg->report_stats));
        flush_report_data(cfg);
        // Steps from the planned time, not from now, so reports keep their schedule. After a delay
        // one report follows per block until it has caught up: due at 100 with interval 10 and now
        // at 125, the due time goes to 110, 120, then 130.
        cfg->next_stats_at += cfg->stats_interval;
    }
    if (cfg->hop_pending && !cfg->stop_requested) {
        cfg->hop_pending = 0;
        cfg->tuned_at = now;
        // Wraps to the first frequency after the last. With a single one the index stays 0 and the
        // same frequency is set again.
        cfg->freq_index = (cfg->freq_index + 1) % cfg->frequencies;
        uint32_t freq = cfg->freq_list[cfg->freq_index];
        if (cfg->dev) {
            // the receiver retunes between reads and reports it with an event
            sdr_set_center_freq(cfg->dev, freq, 0);
        }
        else {
            // Without a receiver no change event will arrive, so the value that sdr_handler would
            // store is set here.
            cfg->center_frequency = freq;
        }
        // The hop decision disarmed the watchdog; a receiver that delivers
        // nothing after the retune must still be noticed.
        win_alarm(3);
    }
}

void sdr_handler(sdr_event *ev, void *ctx)
{
    auto *cfg = static_cast<r_config *>(ctx);
    data_record *data = nullptr;
    // One event may carry several changes, so each flag is tested separately and the fields are
    // collected in a single record.
    if (ev->ev & SDR_EVENT_RATE) {
        if (ev->sample_rate == 0) {
            // every sample count and time divides by the rate
            print_log(LOG_WARNING, "SDR", "Sample rate 0 ignored.");
        }
        else {
            cfg->samp_rate = ev->sample_rate;
            data = data_append(data, "sample_rate", "", VT_INT, static_cast<int>(ev->sample_rate), nullptr);
        }
    }
    if (ev->ev & SDR_EVENT_PPM) {
        cfg->ppm_error = ev->freq_correction;
        data = data_append(data, "freq_correction", "", VT_INT, ev->freq_correction, nullptr);
    }
    if (ev->ev & SDR_EVENT_FREQUENCY) {
        cfg->center_frequency = ev->center_frequency;
        data = data_append(data, "center_frequency", "", VT_INT, static_cast<int>(ev->center_frequency), nullptr);
        if (cfg->frequencies > 1) {
            int freqs[MAX_FREQS];
            // The record's array takes int values while the list is unsigned, hence the copy. The
            // list must not exceed MAX_FREQS entries.
            for (int i = 0; i < cfg->frequencies; ++i) {
                freqs[i] = static_cast<int>(cfg->freq_list[i]);
            }
            data = data_append(data,
                    "frequencies", "", VT_ARRAY, data_array(cfg->frequencies, VT_INT, freqs),
                    "hop_times", "", VT_ARRAY, data_array(cfg->hop_times, VT_INT, cfg->hop_intervals),
                    nullptr);
        }
    }
    if (ev->ev & SDR_EVENT_GAIN) {
        // Automatic gain is recorded without a string, so the pointer may be null here.
        data = data_append(data, "gain", "", VT_STRING, ev->gain_str ? ev->gain_str : "", nullptr);
    }
    // Still null when nothing was accepted, such as a lone rate of 0, and then no event goes out.
    if (data) {
        event_occurred_handler(cfg, data);
    }

    if (ev->ev == SDR_EVENT_SAMPLES) {
        // network outputs, tag clients and servers get their share of the thread
        net_mgr_poll(cfg->mgr);
        // Tested after the poll, so blocks that arrive once a stop is requested are dropped.
        if (!cfg->stop_requested) {
            sdr_callback(ev->buf, static_cast<uint32_t>(ev->len), cfg);
        }
    }
    // Outside the branches above, so it catches a stop from the block just processed as well as
    // one set elsewhere, whatever kind of event came in.
    if (cfg->stop_requested) {
        sdr_stop(cfg->dev);
    }
}
