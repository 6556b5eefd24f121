// The configuration record and what hangs off it: creation and release,
// decoder registration, dispatch of pulse packages by line code and priority,
// the handlers every record passes through, statistics, and output setup.
#include "r_api.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "abuf.h"
#include "am_analyze.h"
#include "baseband.h"
#include "catalogue.h"
#include "compat_time.h"
#include "data_tag.h"
#include "http_server.h"
#include "logger.h"
#include "net_mgr.h"
#include "optparse.h"
#include "output_file.h"
#include "output_influx.h"
#include "output_log.h"
#include "output_mqtt.h"
#include "output_trigger.h"
#include "output_udp.h"
#include "output_rtltcp.h"
#include "pulse_detect.h"
#include "pulse_slicer.h"
#include "r_util.h"
#include "samp_grab.h"
#include "sdr.h"
#include "write_sigrok.h"

// Builds the configuration record and carries pulse packages to the decoders and decoded records
// to the outputs. Registration puts heap copies of catalogue slots into the active list;
// run_ook_demods and run_fsk_demods hand each package to a slicer by line code, and records come
// back through the callbacks that registration sets, where units, meta data, time and tags are
// added before printing. r_init_cfg has to run first, since later calls use cfg->demod and the
// catalogue. Output options only reserve entries: open_output_files then opens the named files,
// and start_outputs builds the column list from the decoders registered by then. close_dumpers
// belongs before r_free_cfg.
const char *version_string()
{
    return "ismwave version nightly branch  at 202302191857 inputs file rtl_tcp RTL-SDR";
}

// --- creation and release ---------------------------------------------------

void r_init_cfg(r_config *cfg)
{
    // every field not set below starts at zero, wherever the record lives
    *cfg = r_config{};
    cfg->out_block_size = DEFAULT_BUF_LENGTH;
    cfg->samp_rate = DEFAULT_SAMPLE_RATE;
    cfg->conversion_mode = CONVERT_NATIVE;
    cfg->fsk_pulse_detect_mode = 2; // automatic choice by frequency
    cfg->verbosity = LOG_WARNING;

    list_ensure_size(&cfg->input_files, 100);
    list_ensure_size(&cfg->output_list, 16);

    cfg->catalogue = static_cast<r_decoder *>(calloc(CATALOGUE_SIZE, sizeof(r_decoder)));
    if (!cfg->catalogue) {
        FATAL_CALLOC("r_init_cfg");
    }
    for (unsigned i = 0; i < CATALOGUE_SIZE; ++i) {
        catalogue_slot const &slot = catalogue_slots[i];
        r_decoder &dst = cfg->catalogue[i];
        if (slot.definition) {
            // The definition is copied by value, so a later change to this configuration's slot,
            // such as its disabled level, leaves the shared definition as it was.
            dst = *slot.definition;
        }
        else {
            // not built yet: keep what users see of the slot, with no decode function
            dst.name = slot.name;
            dst.modulation = slot.modulation;
            dst.disabled = slot.disabled;
            dst.priority = slot.priority;
        }
        // Numbers start at 1: index 0 becomes protocol 1, and catalogue_lookup subtracts the one
        // again. That leaves 0 free to mark decoders that have no slot.
        dst.protocol_number = i + 1;
    }
    cfg->catalogue_size = CATALOGUE_SIZE;

    // one zero-filled allocation; the large buffers stay untouched until used
    cfg->demod = static_cast<demod_state *>(calloc(1, sizeof(demod_state)));
    if (!cfg->demod) {
        FATAL_CALLOC("r_init_cfg");
    }
    cfg->demod->level_limit = 0.0f;
    cfg->demod->min_level = -12.1442f;
    cfg->demod->min_snr = 9.0f;
    cfg->demod->detector_verbosity = 4;
    cfg->demod->pulse_detector = pulse_detect_create();
    baseband_init();

    cfg->frames_reset_time = time(nullptr);
    list_ensure_size(&cfg->demod->active_decoders, 100);
    list_ensure_size(&cfg->demod->dump_targets, 32);
}

r_config *r_create_cfg()
{
    r_config *cfg = static_cast<r_config *>(calloc(1, sizeof(r_config)));
    if (!cfg) {
        FATAL_CALLOC("r_create_cfg");
    }
    r_init_cfg(cfg);
    return cfg;
}

namespace {
// Standard output is left open because stream outputs may be writing to it too. After
// close_dumpers has run, the file pointers are null and only the record is released here.
void free_dumper(void *elem)
{
    auto *dumper = static_cast<file_info *>(elem);
    if (dumper->file && dumper->file != stdout) {
        fclose(dumper->file);
    }
    free(dumper);
}

void free_decoder_elem(void *elem)
{
    free_protocol(static_cast<r_decoder *>(elem));
}

// Each output leaves the list before it is released: one that logs on its
// way out (the HTTP server's last clients, a network peer) sends the line
// to the outputs still there, never to one already gone.
void free_outputs(ptr_list *outputs)
{
    for (unsigned i = 0; i < outputs->count; ++i) {
        auto *output = static_cast<data_output *>(outputs->items[i]);
        outputs->items[i] = nullptr;
        data_output_free(output);
    }
    list_free_elems(outputs, nullptr);
}

void free_tag_elem(void *elem)
{
    data_tag_free(static_cast<data_tag *>(elem));
}

// How long the end of a run waits for unsent records to reach their peers.
constexpr int NET_DRAIN_MS = 2000;

void free_raw_output_elem(void *elem)
{
    raw_output_free(static_cast<raw_output *>(elem));
}
} // namespace

// Releases what hangs off the record but not the record itself, so one made by r_create_cfg still
// has to be freed by its owner. Dump files still open are closed here without a look at the
// result; close_dumpers is the call that reports a failed last write and makes the sigrok export.
void r_free_cfg(r_config *cfg)
{
    // The last records of a run are still on their way to the network peers,
    // and the relay logs its stop: both while the outputs and the sample
    // position their log lines carry are still there.
    net_mgr_drain(cfg->mgr, NET_DRAIN_MS);
    list_free_elems(&cfg->raw_output_list, free_raw_output_elem);

    free(cfg->gain_str);
    cfg->gain_str = nullptr;

    if (cfg->demod) {
        list_free_elems(&cfg->demod->dump_targets, free_dumper);
        list_free_elems(&cfg->demod->active_decoders, free_decoder_elem);
        am_analyze_free(cfg->demod->analyzer);
        samp_grab_free(cfg->demod->grabber);
        pulse_detect_free(cfg->demod->pulse_detector);
        free(cfg->demod);
        // Cleared at once, because outputs released further down may still log. log_handler and
        // event_occurred_handler test this pointer before they ask for a sample position, and a
        // stale one would have them read freed memory.
        cfg->demod = nullptr;
    }
    free(cfg->catalogue);
    cfg->catalogue = nullptr;

    sigrok_session_free(cfg->sigrok);
    cfg->sigrok = nullptr;

    free_outputs(&cfg->output_list);
    list_free_elems(&cfg->output_files, free);
    list_free_elems(&cfg->tag_list, free_tag_elem);
    list_free_elems(&cfg->input_files, nullptr); // the names belong to argv or the conf text
    // every network client is gone: the manager can go too
    net_mgr_free(cfg->mgr);
    cfg->mgr = nullptr;
}

// The manager is made on the first request, so a run without network outputs or tags that ask for
// it has none. r_free_cfg releases it after the outputs, which are its clients.
net_mgr *get_mgr(r_config *cfg)
{
    if (!cfg->mgr) {
        cfg->mgr = net_mgr_create();
        if (!cfg->mgr) {
            FATAL_CALLOC("get_mgr");
        }
    }
    return cfg->mgr;
}

// --- catalogue and registration ----------------------------------------------

r_decoder *catalogue_lookup(r_config *cfg, unsigned protocol_number)
{
    // The lower bound matters as much as the upper one: with an unsigned 0, the subtraction below
    // would wrap to a huge index. The result points into the catalogue array, so it is borrowed
    // and ends with the configuration.
    if (protocol_number < 1 || protocol_number > cfg->catalogue_size) {
        return nullptr;
    }
    return &cfg->catalogue[protocol_number - 1];
}

// Only the decode function is tested. Slots filled in r_init_cfg without a definition keep the
// null from calloc, and a definition that offered a factory but no decode function would count as
// pending as well.
bool decoder_is_pending(const r_decoder *decoder)
{
    return !decoder->decode_cb;
}

// A disabled level of 0 means on by default, 1 or 2 means off by default but able to decode, and 3
// or more marks a placeholder that is reported as not decoding even if it has a decode function.
// The active decoder is left for protocol_entry_at to fill in.
protocol_entry protocol_entry_of(const r_decoder *slot)
{
    protocol_entry entry{};
    entry.number = slot->protocol_number;
    entry.decoder = slot;
    entry.placeholder = slot->disabled > 2;
    entry.decoding = !entry.placeholder && !decoder_is_pending(slot);
    entry.enabled_by_default = slot->disabled == 0;
    return entry;
}

// Numbers two lists as one: indexes below catalogue_size are the slots, and those after are the
// active decoders with slot number 0, in registration order. With 200 slots, index 201 is the
// second unnumbered decoder. False means past the end, so a caller can count up until it gets
// false.
bool protocol_entry_at(r_config *cfg, unsigned index, protocol_entry *entry)
{
    ptr_list *active = &cfg->demod->active_decoders;
    if (index < cfg->catalogue_size) {
        *entry = protocol_entry_of(&cfg->catalogue[index]);
        // The scan stops at the first match, so a slot registered twice shows its earlier
        // registration.
        for (unsigned k = 0; k < active->count && !entry->active; ++k) {
            auto *decoder = static_cast<r_decoder *>(active->items[k]);
            if (decoder->slot_number == entry->number) {
                entry->active = decoder;
            }
        }
        return true;
    }
    unsigned unnumbered = index - cfg->catalogue_size;
    for (unsigned k = 0; k < active->count; ++k) {
        auto *decoder = static_cast<r_decoder *>(active->items[k]);
        // The order of the two tests matters: the counter goes down only for unnumbered decoders.
        // Starting at 1, the first one compares 1 and leaves 0, and the second compares 0 and is
        // the hit; numbered decoders in between do not count.
        if (decoder->slot_number == 0 && unnumbered-- == 0) {
            *entry = protocol_entry_of(decoder);
            entry->active = decoder;
            return true;
        }
    }
    return false;
}

// Consecutive slot numbers are folded into ranges in registration order, without sorting. Slots 1,
// 2, 3 and 7 give "[ 1-3 7 ]", while 5 followed by 4 stays two entries. Decoders without a number
// count in the total but are not listed.
std::string registration_summary(r_config *cfg)
{
    ptr_list *decoders = &cfg->demod->active_decoders;
    std::string line = "Registered " + std::to_string(decoders->count) + " out of " + std::to_string(cfg->catalogue_size)
            + " device decoding protocols";
    if (cfg->verbosity > 5) {
        return line; // each registration was announced instead
    }
    line += " [";
    unsigned run_start = 0, run_end = 0;
    // appended piece by piece: g++ 12 at -O3 warns falsely on "x" + std::string
    auto close_run = [&] {
        if (run_start) {
            line += ' ';
            line += std::to_string(run_start);
        }
        if (run_end != run_start) {
            line += '-';
            line += std::to_string(run_end);
        }
    };
    for (unsigned i = 0; i < decoders->count; ++i) {
        unsigned num = static_cast<r_decoder *>(decoders->items[i])->slot_number;
        if (!num) {
            continue; // made at run time: no number to list
        }
        // Without the run_start test, protocol 1 as the first number would equal run_end + 1 and
        // extend a run that never began, which close_run would print as "-1".
        if (run_start && num == run_end + 1) {
            run_end = num;
            continue;
        }
        close_run();
        run_start = run_end = num;
    }
    close_run();
    return line + " ]";
}

// Makes a heap decoder from a definition, connects it to this configuration's handlers and appends
// it to the active list, which owns it from then on. An argument of "vv:10" gives the decoder
// verbosity 2 and leaves "10" as its own argument. The argument text is stepped through, not
// changed, up to the factory call.
void register_protocol(r_config *cfg, const r_decoder *definition, char *arg)
{
    // leading "v" characters set the decoder's own verbosity, one separator follows
    int verbose = -1;
    if (arg && *arg == 'v') {
        verbose = 0;
        while (*arg == 'v') {
            ++verbose;
            ++arg;
        }
        if (*arg) {
            ++arg;
        }
    }

    r_decoder *decoder;
    // A factory receives what is left of the argument, possibly null, and returns a decoder that
    // free_protocol can release, which means memory from malloc for both the decoder and its
    // instance_ctx. On null nothing has been added to the list yet, so there is nothing to undo.
    if (definition->factory_cb) {
        decoder = definition->factory_cb(arg);
        if (!decoder) {
            return; // the factory has reported why
        }
    }
    else {
        // The copy below is shallow and free_protocol will free its instance_ctx. A definition
        // without a factory therefore must not carry an instance_ctx that it means to keep.
        decoder = static_cast<r_decoder *>(malloc(sizeof(r_decoder)));
        if (!decoder) {
            FATAL_CALLOC("register_protocol");
        }
        *decoder = *definition;
        if (arg && *arg) {
            fprintf(stderr, "Protocol [%u] \"%s\" does not take arguments \"%s\"!\n", definition->protocol_number, definition->name, arg);
        }
    }

    // Leading "v" characters win over the global setting. Otherwise only the part above 5 is
    // passed on: a global verbosity of 7 gives the decoder 2, and 5 or less gives 0.
    decoder->verbose = verbose >= 0 ? verbose : (cfg->verbosity > 5 ? cfg->verbosity - 5 : 0);
    decoder->verbose_bits = cfg->verbose_bits;
    decoder->log_cb = log_device_handler;
    decoder->data_cb = data_acquired_handler;
    decoder->owner_cfg = cfg;
    // Taken from the definition and not from the decoder, because a factory fills in its own
    // protocol_number, which may differ. protocol_entry_at and registration_summary rely on this
    // field to find the slot again.
    decoder->slot_number = definition->protocol_number;

    list_push(&cfg->demod->active_decoders, decoder);

    if (cfg->verbosity > 5) {
        fprintf(stderr, "Registering protocol [%u] \"%s\"\n", decoder->protocol_number, decoder->name);
    }
}

// Takes only decoders from the active list or a factory. A catalogue slot lies inside one large
// allocation and must not be passed here.
void free_protocol(r_decoder *decoder)
{
    if (!decoder) {
        return;
    }
    free(decoder->instance_ctx);
    free(decoder);
}

// Matches by name and not by number, so every active decoder of that name goes, including several
// registrations with different arguments.
void unregister_protocol(r_config *cfg, const r_decoder *definition)
{
    ptr_list *list = &cfg->demod->active_decoders;
    // The index stays put after a removal, because the next element moves into the freed place.
    // Advancing there would skip the second of two neighbours with the same name.
    for (unsigned i = 0; i < list->count;) {
        auto *decoder = static_cast<r_decoder *>(list->items[i]);
        if (strcmp(decoder->name, definition->name) == 0) {
            list_remove(list, i, free_decoder_elem);
        }
        else {
            ++i;
        }
    }
}

void unregister_all_protocols(r_config *cfg)
{
    list_clear(&cfg->demod->active_decoders, free_decoder_elem);
}

// disabled_max is inclusive: 0 registers the slots that are on by default, and higher values also
// admit those disabled up to that level. Pending slots are left out whatever their level, and
// factories are called without an argument.
void register_all_protocols(r_config *cfg, unsigned disabled_max)
{
    for (unsigned i = 0; i < cfg->catalogue_size; ++i) {
        r_decoder *slot = &cfg->catalogue[i];
        if (slot->disabled <= disabled_max && !decoder_is_pending(slot)) {
            register_protocol(cfg, slot, nullptr);
        }
    }
}

// --- dispatch ------------------------------------------------------------------

namespace {
using slicer_fn = int (*)(const pulse_data *pulses, r_decoder *decoder);

// A null result is not an error by itself. run_demods uses it to pass over decoders meant for the
// other kind of package, then checks whether the code is known at all.
slicer_fn ook_slicer(unsigned modulation)
{
    switch (modulation) {
    case OOK_MC_ZEROBIT: return pulse_slicer_manchester_zerobit;
    case OOK_PCM: return pulse_slicer_pcm;
    case OOK_PPM: return pulse_slicer_ppm;
    case OOK_PWM: return pulse_slicer_pwm;
    case OOK_PIWM_RAW: return pulse_slicer_piwm_raw;
    case OOK_DMC: return pulse_slicer_dmc;
    case OOK_MC_OSV1: return pulse_slicer_osv1;
    case OOK_PIWM_DC: return pulse_slicer_piwm_dc;
    case OOK_NRZS: return pulse_slicer_nrzs;
    default: return nullptr;
    }
}

slicer_fn fsk_slicer(unsigned modulation)
{
    switch (modulation) {
    case FSK_PCM: return pulse_slicer_pcm;
    case FSK_PWM: return pulse_slicer_pwm;
    case FSK_MC_ZEROBIT: return pulse_slicer_manchester_zerobit;
    default: return nullptr;
    }
}

// Works by numeric order of the line codes, in two ranges that leave out whatever lies between
// OOK_PWM and OOK_PIWM_RAW. A new code has to fall inside one of them, and get a case in
// ook_slicer, or FSK packages will draw the unknown modulation message for it.
bool is_ook_code(unsigned m)
{
    return (m >= OOK_MC_ZEROBIT && m <= OOK_PWM) || (m >= OOK_PIWM_RAW && m <= OOK_NRZS);
}

bool is_fsk_code(unsigned m)
{
    return m >= FSK_PCM && m <= FSK_MC_ZEROBIT;
}

// Runs priority classes in ascending order; a higher class only sees a package
// that no lower class turned into events.
int run_demods(ptr_list *decoders, pulse_data *pulses, bool fsk)
{
    // With classes 0, 10 and 20, the first pass runs class 0 and notes 10 as the next one. Class
    // 10 runs only if class 0 gave no events, and 20 only if 10 gave none either. Each new class
    // is strictly higher than the last, so the loop ends.
    unsigned priority = 0;
    for (;;) {
        unsigned next_priority = 0; // 0: no higher class seen
        int events = 0;
        for (unsigned i = 0; i < decoders->count; ++i) {
            auto *decoder = static_cast<r_decoder *>(decoders->items[i]);
            if (decoder->priority > priority) {
                // Keeps the smallest priority above the current one, so classes run in ascending
                // order although the decoder list is not sorted by priority.
                if (!next_priority || decoder->priority < next_priority) {
                    next_priority = decoder->priority;
                }
                continue;
            }
            if (decoder->priority != priority) {
                continue;
            }
            unsigned m = decoder->modulation;
            slicer_fn slicer = fsk ? fsk_slicer(m) : ook_slicer(m);
            if (slicer) {
                events += slicer(pulses, decoder);
            }
            else if (!(fsk ? is_ook_code(m) : is_fsk_code(m))) {
                // Reached only for a code that belongs to neither kind. An FSK decoder met during
                // an OOK run is passed over silently, since it gets its turn in the other call.
                fprintf(stderr, "Unknown modulation %u in protocol!\n", m);
            }
        }
        // Decided after the whole class has run, so decoders of equal priority all see the package
        // even if the first one succeeds. Failed decodes count as 0 events and do not hold back
        // the next class.
        if (events || !next_priority) {
            return events;
        }
        priority = next_priority;
    }
}
} // namespace

int run_ook_demods(ptr_list *decoders, pulse_data *pulses)
{
    return run_demods(decoders, pulses, false);
}

int run_fsk_demods(ptr_list *decoders, pulse_data *pulses)
{
    return run_demods(decoders, pulses, true);
}

// --- setters for the control interface ------------------------------------------

void set_gain_str(r_config *cfg, const char *gain_str)
{
    // The configuration keeps its own copy, which r_free_cfg releases. The argument must not be
    // cfg->gain_str itself, because that string is freed before it would be copied.
    free(cfg->gain_str);
    cfg->gain_str = nullptr;
    if (gain_str) {
        cfg->gain_str = strdup(gain_str);
        if (!cfg->gain_str) {
            WARN_STRDUP("set_gain_str");
        }
    }
    // The receiver gets the caller's string, so the gain is still applied if the copy above
    // failed. Without a receiver the value is only stored.
    if (cfg->dev) {
        sdr_set_tuner_gain(cfg->dev, gain_str, 0);
    }
}

// A frequency set from outside replaces the hop list: the receiver stays there.
void set_center_freq(r_config *cfg, uint32_t center_freq)
{
    cfg->frequencies = 1;
    cfg->freq_index = 0;
    cfg->freq_list[0] = center_freq;
    sdr_set_center_freq(cfg->dev, center_freq, 0);
}

// The configuration follows once the receiver reports the change (a setting event).
void set_freq_correction(r_config *cfg, int freq_correction)
{
    sdr_set_freq_correction(cfg->dev, freq_correction, 0);
}

// cfg->samp_rate is not written here. calc_rssi_snr and time_pos_str go on with the old rate until
// the receiver has reported the new one.
void set_sample_rate(r_config *cfg, uint32_t sample_rate)
{
    sdr_set_sample_rate(cfg->dev, sample_rate, 0);
}

// --- meta data and the data handlers --------------------------------------------------

namespace {
// A rule applies when the key ends in its suffix, and then changes the value, the key and the unit
// in the format together. Within each table no suffix is the ending of another, so a key fits at
// most one rule and the order of rows does not matter. A new row should keep it that way.
struct unit_rule {
    const char *suffix;
    const char *new_suffix;
    float (*convert)(float);
    const char *unit;
    const char *new_unit;
    bool last_char_only; // temperatures change only the last unit letter of the format
};

const unit_rule si_rules[] = {
        {"_F", "_C", fahrenheit2celsius, "F", "C", true},
        {"_mph", "_kph", mph2kmph, "mi/h", "km/h", false},
        {"_mi_h", "_km_h", mph2kmph, "mi/h", "km/h", false},
        {"_in", "_mm", inch2mm, "in", "mm", false},
        {"_inch", "_mm", inch2mm, "in", "mm", false},
        {"_in_h", "_mm_h", inch2mm, "in/h", "mm/h", false},
        {"_inHg", "_hPa", inhg2hpa, "inHg", "hPa", false},
        {"_PSI", "_kPa", psi2kpa, "PSI", "kPa", false},
};

const unit_rule customary_rules[] = {
        {"_C", "_F", celsius2fahrenheit, "C", "F", true},
        {"_kph", "_mph", kmph2mph, "km/h", "mi/h", false},
        {"_km_h", "_mi_h", kmph2mph, "km/h", "mi/h", false},
        {"_mm", "_in", mm2inch, "mm", "in", false},
        {"_mm_h", "_in_h", mm2inch, "mm/h", "in/h", false},
        {"_hPa", "_inHg", hpa2inhg, "hPa", "inHg", false},
        {"_kPa", "_PSI", kpa2psi, "kPa", "PSI", false},
};

// Replaces the last occurrence of `from` in a format by `to`; returns a new string or null.
char *replace_last(const char *text, const char *from, const char *to)
{
    // The result is a separate allocation even when nothing matches, so the caller can free the
    // old format in either case. The text to find must not be empty: strstr would match at every
    // position and the loop would run past the terminator.
    const char *hit = nullptr;
    for (const char *p = text; (p = strstr(p, from)) != nullptr; ++p) {
        hit = p;
    }
    if (!hit) {
        return strdup(text);
    }
    // For "%.1F F" with F to be replaced by C, the hits are at 3 and 5. The head is then 5
    // characters, the new length 6 - 1 + 1 = 6, and the result "%.1F C".
    size_t head = static_cast<size_t>(hit - text);
    size_t from_len = strlen(from), to_len = strlen(to);
    size_t len = strlen(text) - from_len + to_len;
    char *out = static_cast<char *>(malloc(len + 1));
    if (!out) {
        WARN_MALLOC("replace_last");
        return nullptr;
    }
    memcpy(out, text, head);
    memcpy(out + head, to, to_len);
    strcpy(out + head + to_len, hit + from_len);
    return out;
}

void convert_element(data_record *d, unit_rule const &rule)
{
    // The conversion runs in single precision, so a converted value carries about seven
    // significant digits although the field is a double.
    d->value.v_dbl = rule.convert(static_cast<float>(d->value.v_dbl));

    // a trailing "_inch" is first shortened to "_in" and then goes the same
    // way as "_in": every "_in" of the key becomes "_mm"
    const char *pattern = rule.suffix;
    if (strcmp(rule.suffix, "_inch") == 0) {
        // Cuts the last two characters in place: "rain_inch" has 9, the terminator goes to index
        // 7, and "rain_in" then becomes "rain_mm".
        d->key[strlen(d->key) - 2] = '\0';
        pattern = "_in";
    }
    char *new_key = str_replace(d->key, pattern, rule.new_suffix);
    if (new_key) {
        free(d->key);
        d->key = new_key;
    }
    if (d->format) {
        // A one-letter temperature unit may also occur elsewhere in the format. In "%.1F F" only
        // the final letter may change; replacing each F would damage the conversion specifier as
        // well.
        char *new_format = rule.last_char_only ? replace_last(d->format, rule.unit, rule.new_unit)
                                               : str_replace(d->format, rule.unit, rule.new_unit);
        if (new_format) {
            free(d->format);
            d->format = new_format;
        }
    }
}

// Only fields of type double are converted; an integer field with a matching suffix keeps its key
// and value. The walk follows the top-level chain and does not enter nested records or arrays.
void convert_units(r_config *cfg, data_record *data)
{
    const unit_rule *rules;
    size_t count;
    if (cfg->conversion_mode == CONVERT_SI) {
        rules = si_rules;
        count = sizeof(si_rules) / sizeof(si_rules[0]);
    }
    else if (cfg->conversion_mode == CONVERT_CUSTOMARY) {
        rules = customary_rules;
        count = sizeof(customary_rules) / sizeof(customary_rules[0]);
    }
    else {
        return;
    }
    for (data_record *d = data; d; d = d->next) {
        if (d->type != VT_DOUBLE) {
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            if (str_endswith(d->key, rules[i].suffix)) {
                convert_element(d, rules[i]);
                break;
            }
        }
    }
}

// An output whose stream failed takes no more records.
void print_on_outputs(r_config *cfg, data_record *data)
{
    for (unsigned i = 0; i < cfg->output_list.count; ++i) {
        auto *output = static_cast<data_output *>(cfg->output_list.items[i]);
        // Empty entries are normal: add_null_output pushes one, and add_stream_output leaves one
        // for a named file until open_output_files fills it in.
        if (output && !output->write_error) {
            data_output_print(output, data);
        }
    }
    check_output_errors(cfg);
}

// An output takes log records up to and including its own level: a record of level 5 reaches
// outputs set to 5 or 8, but not one set to 4.
void print_log_on_outputs(r_config *cfg, int level, data_record *data)
{
    for (unsigned i = 0; i < cfg->output_list.count; ++i) {
        auto *output = static_cast<data_output *>(cfg->output_list.items[i]);
        if (output && !output->write_error && output->log_level >= level) {
            data_output_print(output, data);
        }
    }
    check_output_errors(cfg);
}
} // namespace

// Takes over the record and frees it after printing, so a decoder must not touch it afterwards.
// Units come first, so fields added below are not converted. Each prepend puts its field in front,
// which makes the final order time, protocol, description, the decoder's fields, then the meta
// data. Tags are applied last and see the complete record.
void data_acquired_handler(r_decoder *decoder, data_record *data)
{
    r_config *cfg = decoder->owner_cfg;
    demod_state *demod = cfg->demod;

    convert_units(cfg, data);

    if (cfg->report_description) {
        data = data_prepend(data, "description", "Description", VT_STRING, decoder->name, nullptr);
    }
    if (cfg->report_protocol && decoder->protocol_number) {
        data = data_prepend(data, "protocol", "Protocol", VT_INT, static_cast<int>(decoder->protocol_number), nullptr);
    }
    if (cfg->report_meta) {
        // A non-zero f2_estimate in fsk_pulses is what marks a message as FSK. The structure
        // therefore has to be clear while an OOK package is decoded, or the message gets the FSK
        // label and figures of an earlier one.
        if (demod->fsk_pulses.f2_estimate) {
            pulse_data const &p = demod->fsk_pulses;
            data = data_append(data,
                    "mod", "Modulation", VT_STRING, "FSK",
                    "freq1", "Freq1", VT_FORMAT, "%.1f MHz", VT_DOUBLE, p.freq1_hz / 1000000.0,
                    "freq2", "Freq2", VT_FORMAT, "%.1f MHz", VT_DOUBLE, p.freq2_hz / 1000000.0,
                    "rssi", "RSSI", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.rssi_db),
                    "snr", "SNR", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.snr_db),
                    "noise", "Noise", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.noise_db),
                    nullptr);
        }
        else {
            pulse_data const &p = demod->pulse_data;
            data = data_append(data,
                    "mod", "Modulation", VT_STRING, "ASK",
                    "freq", "Freq", VT_FORMAT, "%.1f MHz", VT_DOUBLE, p.freq1_hz / 1000000.0,
                    "rssi", "RSSI", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.rssi_db),
                    "snr", "SNR", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.snr_db),
                    "noise", "Noise", VT_FORMAT, "%.1f dB", VT_DOUBLE, static_cast<double>(p.noise_db),
                    nullptr);
        }
    }
    if (cfg->report_time != REPORT_TIME_OFF) {
        char time_str[64];
        // The lag is read from pulse_data for FSK messages too, so that field must be valid for
        // both kinds of package.
        time_pos_str(cfg, static_cast<unsigned>(demod->pulse_data.start_lag), time_str);
        data = data_prepend(data, "time", "", VT_STRING, time_str, nullptr);
    }
    for (unsigned i = 0; i < cfg->tag_list.count; ++i) {
        if (auto *tag = static_cast<data_tag *>(cfg->tag_list.items[i])) {
            data = data_tag_apply(tag, data, cfg->input_name);
        }
    }

    print_on_outputs(cfg, data);
    data_free(data);
}

// For records that do not come from a decoder: they are stamped with the current block's time,
// with no lag, and get no unit conversion, meta data or tags. The record is taken over and freed
// here as well.
void event_occurred_handler(r_config *cfg, data_record *data)
{
    // the sample position is gone once the demodulation state is released
    if (cfg->report_time != REPORT_TIME_OFF && cfg->demod) {
        char time_str[64];
        time_pos_str(cfg, 0, time_str);
        data = data_prepend(data, "time", "", VT_STRING, time_str, nullptr);
    }
    print_on_outputs(cfg, data);
    data_free(data);
}

// --- statistics -------------------------------------------------------------------

data_record *create_report_data(r_config *cfg, int level)
{
    // Indexed in step with stat_fails. Changing the order of one without the other would put
    // counts under the wrong names, and a further failure kind also needs the loop limit of 5
    // raised.
    static const char *const fail_keys[] = {"fail_other", "abort_length", "abort_early", "fail_mic", "fail_sanity"};
    ptr_list *decoders = &cfg->demod->active_decoders;

    // The extra element keeps the request above zero bytes when no decoder is active. calloc may
    // return null for a zero size, which would be taken for a lack of memory.
    data_record **stats = static_cast<data_record **>(calloc(decoders->count + 1, sizeof(data_record *)));
    if (!stats) {
        WARN_CALLOC("create_report_data");
        return nullptr;
    }
    int listed = 0;
    for (unsigned i = 0; i < decoders->count; ++i) {
        auto *d = static_cast<r_decoder *>(decoders->items[i]);
        // Level 3 lists every active decoder, level 2 those with events, and level 1 those with at
        // least one good decode. A decoder with 4 events and none ok shows up at 2 but not at 1,
        // and level 0 lists none.
        bool list = level >= 3 || (level == 2 && d->stat_events > 0) || (level == 1 && d->stat_events > 0 && d->stat_ok > 0);
        if (!list) {
            continue;
        }
        data_record *rec = data_make(
                "device", "", VT_INT, static_cast<int>(d->protocol_number),
                "name", "", VT_STRING, d->name,
                "events", "", VT_INT, static_cast<int>(d->stat_events),
                "ok", "", VT_INT, static_cast<int>(d->stat_ok),
                "messages", "", VT_INT, static_cast<int>(d->stat_messages),
                nullptr);
        for (int f = 0; f < 5 && rec; ++f) {
            if (d->stat_fails[f]) {
                rec = data_append(rec, fail_keys[f], "", VT_INT, static_cast<int>(d->stat_fails[f]), nullptr);
            }
        }
        if (rec) {
            stats[listed++] = rec;
        }
    }

    char since[64];
    format_time_str(since, "%Y-%m-%dT%H:%M:%S", cfg->report_time_tz, cfg->frames_reset_time);

    data_record *frames = data_make(
            "count", "", VT_INT, static_cast<int>(cfg->ook_frames),
            "fsk", "", VT_INT, static_cast<int>(cfg->fsk_frames),
            "events", "", VT_INT, static_cast<int>(cfg->event_frames),
            nullptr);

    data_record *data = data_make(
            "enabled", "", VT_INT, static_cast<int>(decoders->count),
            "since", "", VT_STRING, since,
            "frames", "", VT_RECORD, frames,
            "stats", "", VT_ARRAY, data_array(listed, VT_RECORD, stats),
            nullptr);
    free(stats);
    return data;
}

// Building a report does not reset anything, so this has to follow create_report_data; called
// first, it would empty the report. The start time is renewed together with the counters so that
// "since" matches what they cover.
void flush_report_data(r_config *cfg)
{
    cfg->frames_reset_time = time(nullptr);
    cfg->ook_frames = 0;
    cfg->fsk_frames = 0;
    cfg->event_frames = 0;
    ptr_list *decoders = &cfg->demod->active_decoders;
    for (unsigned i = 0; i < decoders->count; ++i) {
        auto *d = static_cast<r_decoder *>(decoders->items[i]);
        d->stat_events = 0;
        d->stat_ok = 0;
        d->stat_messages = 0;
        memset(d->stat_fails, 0, sizeof(d->stat_fails));
    }
}

// --- signal figures and time strings -------------------------------------------------

void calc_rssi_snr(r_config *cfg, pulse_data *pulses)
{
    // Levels of zero or below are raised to 1, because the logarithm of 0 is minus infinity and
    // the ratio below would divide by zero.
    float high = pulses->high_level > 0 ? static_cast<float>(pulses->high_level) : 1.0f;
    float low = pulses->low_level > 0 ? static_cast<float>(pulses->low_level) : 1.0f;
    float center = static_cast<float>(cfg->center_frequency);
    float rate = static_cast<float>(cfg->samp_rate);

    // sample_size counts the bytes of one I/Q pair, so 2 gives 8 bits per component and 4 gives
    // 16.
    pulses->depth_bits = static_cast<uint32_t>(cfg->demod->sample_size * 4);
    // An estimate of 32767 stands for half the sample rate. At a center of 433920000 Hz and a rate
    // of 250000, it gives an offset of 125000 and so 434.045 MHz; negative estimates fall below
    // the center. Single precision has steps of 32 Hz at this size.
    pulses->freq1_hz = center + rate * (static_cast<float>(pulses->f1_estimate) / 32767.0f) * 0.5f;
    pulses->freq2_hz = center + rate * (static_cast<float>(pulses->f2_estimate) / 32767.0f) * 0.5f;
    pulses->centerfreq_hz = center;
    if (cfg->demod->sample_size == 2 && !cfg->demod->magnitude_estimator) {
        // the envelope of 8-bit samples is power-like
        pulses->range_db = 42.1442f;
        // A power-like level takes the factor 10. A high level of 16384 has the logarithm 4.21442
        // and comes out at 0 dB, and 1000 against 10 gives a signal to noise ratio of 20 dB.
        pulses->rssi_db = 10.0f * log10f(high) - 42.1442f;
        pulses->noise_db = 10.0f * log10f(low) - 42.1442f;
        pulses->snr_db = 10.0f * log10f(high / low);
    }
    else {
        pulses->range_db = 84.2884f;
        // Amplitudes take the factor 20, and the offset doubles with it, so 16384 is again 0 dB.
        // The same levels of 1000 and 10 now give 40 dB.
        pulses->rssi_db = 20.0f * log10f(high) - 84.2884f;
        pulses->noise_db = 20.0f * log10f(low) - 84.2884f;
        pulses->snr_db = 20.0f * log10f(high / low);
    }
}

char *time_pos_str(r_config *cfg, unsigned samples_ago, char *buf)
{
    // Needs cfg->demod, which callers that may run during shutdown check first. The buffer is the
    // caller's, 64 bytes in the callers here. In sample mode the position is counted in seconds:
    // 25000 samples ago at a rate of 250000 is 0.1 s before the block time. A rate of 0 is
    // replaced by 1 to avoid the division.
    if (cfg->report_time == REPORT_TIME_SAMPLES) {
        double rate = cfg->samp_rate ? cfg->samp_rate : 1.0;
        return sample_pos_str(static_cast<float>(cfg->demod->file_block_time - samples_ago / rate), buf);
    }

    timeval ago = cfg->demod->block_time;
    double usecs_per_sample = cfg->samp_rate ? 1000000.0 / cfg->samp_rate : 0.0;
    long long usecs_ago = static_cast<long long>(samples_ago * usecs_per_sample);
    ago.tv_sec -= static_cast<time_t>(usecs_ago / 1000000);
    ago.tv_usec -= static_cast<suseconds_t>(usecs_ago % 1000000);
    // Borrows a second when the fraction went negative. From 10 s and 100000 us, a lag of 200000
    // us leaves -100000, which becomes 9 s and 900000 us. One borrow is enough, since less than a
    // full second was subtracted from the fraction.
    if (ago.tv_usec < 0) {
        ago.tv_usec += 1000000;
        ago.tv_sec -= 1;
    }

    const char *format = nullptr;
    if (cfg->report_time == REPORT_TIME_UNIX) {
        format = "%s";
    }
    else if (cfg->report_time == REPORT_TIME_ISO) {
        format = "%Y-%m-%dT%H:%M:%S";
    }
    if (cfg->report_time_hires) {
        return usecs_time_str(buf, format, cfg->report_time_tz, &ago);
    }
    return format_time_str(buf, format, cfg->report_time_tz, ago.tv_sec);
}

// --- field lists for the outputs ---------------------------------------------------------

char const **well_known_output_fields(r_config *cfg)
{
    // Only the pointer array is handed out, and its count is dropped. determine_csv_fields reads
    // it up to a null entry, so the list has to keep one after its last item. The strings are
    // literals or come from the tags and must not be freed through the array.
    ptr_list fields = {};
    list_push(&fields, const_cast<char *>("time"));
    list_push(&fields, const_cast<char *>("msg"));
    list_push(&fields, const_cast<char *>("codes"));
    if (cfg->verbose_bits) {
        list_push(&fields, const_cast<char *>("bits"));
    }
    for (unsigned i = 0; i < cfg->tag_list.count; ++i) {
        if (auto *tag = static_cast<data_tag *>(cfg->tag_list.items[i])) {
            data_tag_output_fields(tag, &fields);
        }
    }
    if (cfg->report_protocol) {
        list_push(&fields, const_cast<char *>("protocol"));
    }
    if (cfg->report_description) {
        list_push(&fields, const_cast<char *>("description"));
    }
    if (cfg->report_meta) {
        for (const char *key : {"mod", "freq", "freq1", "freq2", "rssi", "snr", "noise"}) {
            list_push(&fields, const_cast<char *>(key));
        }
    }
    return const_cast<char const **>(reinterpret_cast<char **>(fields.items));
}

namespace {
// The CSV columns have to follow the key changes made by convert_units. Matching is by whole name
// here and by suffix there, so a decoder field with a new name and a convertible unit needs a row
// of its own, or its column will not carry the key its records use.
struct field_rename {
    const char *from;
    const char *to;
};

const field_rename si_renames[] = {
        {"temperature_F", "temperature_C"},
        {"pressure_PSI", "pressure_kPa"},
        {"rain_in", "rain_mm"},
        {"rain_rate_in_h", "rain_rate_mm_h"},
        {"wind_avg_mi_h", "wind_avg_km_h"},
        {"wind_max_mi_h", "wind_max_km_h"},
};

const field_rename customary_renames[] = {
        {"temperature_C", "temperature_F"},
        {"temperature_1_C", "temperature_1_F"},
        {"temperature_2_C", "temperature_2_F"},
        {"setpoint_C", "setpoint_F"},
        {"pressure_hPa", "pressure_inHg"},
        {"pressure_kPa", "pressure_PSI"},
        {"rain_mm", "rain_in"},
        {"rain_rate_mm_h", "rain_rate_in_h"},
        {"wind_avg_km_h", "wind_avg_mi_h"},
        {"wind_max_km_h", "wind_max_mi_h"},
};
} // namespace

char const **determine_csv_fields(r_config *cfg, char const *const *well_known, int *num_fields)
{
    ptr_list fields = {};
    for (char const *const *p = well_known; p && *p; ++p) {
        list_push(&fields, const_cast<char *>(*p));
    }
    ptr_list *decoders = &cfg->demod->active_decoders;
    for (unsigned i = 0; i < decoders->count; ++i) {
        auto *d = static_cast<r_decoder *>(decoders->items[i]);
        // The decoder stays registered and its records are still printed; it just adds no columns
        // of its own to the list.
        if (!d->fields) {
            fprintf(stderr, "ismwave: warning: %u \"%s\" does not support CSV output\n", d->protocol_number, d->name);
            continue;
        }
        // Names are added as they come. Two decoders with the same field put it in the list twice,
        // and it is not reduced here.
        for (char const *const *f = d->fields; *f; ++f) {
            list_push(&fields, const_cast<char *>(*f));
        }
    }

    const field_rename *renames = nullptr;
    size_t rename_count = 0;
    if (cfg->conversion_mode == CONVERT_SI) {
        renames = si_renames;
        rename_count = sizeof(si_renames) / sizeof(si_renames[0]);
    }
    else if (cfg->conversion_mode == CONVERT_CUSTOMARY) {
        renames = customary_renames;
        rename_count = sizeof(customary_renames) / sizeof(customary_renames[0]);
    }
    // Renaming swaps the pointer in the list and leaves the decoder's own field table untouched.
    // The well known fields pass through the same loop.
    for (unsigned i = 0; i < fields.count; ++i) {
        for (size_t r = 0; r < rename_count; ++r) {
            if (strcmp(static_cast<char *>(fields.items[i]), renames[r].from) == 0) {
                fields.items[i] = const_cast<char *>(renames[r].to);
                break;
            }
        }
    }

    *num_fields = static_cast<int>(fields.count);
    return const_cast<char const **>(reinterpret_cast<char **>(fields.items));
}

// Comes after decoder registration and open_output_files: decoders registered later add no
// columns, and files opened later would miss their start. The caller keeps ownership of
// well_known.
void start_outputs(r_config *cfg, char const **well_known)
{
    int num_fields = 0;
    char const **fields = determine_csv_fields(cfg, well_known, &num_fields);
    for (unsigned i = 0; i < cfg->output_list.count; ++i) {
        data_output_start(static_cast<data_output *>(cfg->output_list.items[i]), fields, num_fields);
        // Starting an output may already write to its stream, so a full disk or a closed pipe is
        // noticed here and sets the stop request before the first record.
        check_output_errors(cfg);
}
    free(fields);
}

// --- logging into the outputs ---------------------------------------------------------------

namespace {
// Turns a log message into a record for the outputs. It may be called during r_free_cfg, hence the
// test of cfg->demod before the time is added.
void log_handler(log_level level, const char *src, const char *msg, void *userdata)
{
    auto *cfg = static_cast<r_config *>(userdata);
    // This limit comes before the outputs' own levels. With a global verbosity of 5, a message of
    // level 6 is dropped even if an output was set to 8.
    if (static_cast<int>(level) > cfg->verbosity) {
        return;
    }
    data_record *data = data_make(
            "src", "", VT_STRING, src,
            "lvl", "", VT_INT, static_cast<int>(level),
            "msg", "", VT_STRING, msg,
            nullptr);
    // the sample position is gone once the demodulation state is released
    if (cfg->report_time != REPORT_TIME_OFF && cfg->demod) {
        char time_str[64];
        time_pos_str(cfg, 0, time_str);
        data = data_prepend(data, "time", "", VT_STRING, time_str, nullptr);
    }
    print_log_on_outputs(cfg, static_cast<int>(level), data);
    data_free(data);
}
} // namespace

// The logger gets the configuration as its user data, so the record must outlive the last message
// that can be logged, including those sent while r_free_cfg runs.
void r_redirect_logging(r_config *cfg)
{
    r_logger_set_log_handler(log_handler, cfg);
}

// The global verbosity is not tested here, only the level of each output. The time is that of the
// package being decoded, taken from its lag, and cfg->demod is used untested because a decoder
// logs while demodulation is running.
void log_device_handler(r_decoder *decoder, int level, data_record *data)
{
    r_config *cfg = decoder->owner_cfg;
    if (cfg->report_time != REPORT_TIME_OFF) {
        char time_str[64];
        time_pos_str(cfg, static_cast<unsigned>(cfg->demod->pulse_data.start_lag), time_str);
        data = data_prepend(data, "time", "", VT_STRING, time_str, nullptr);
    }
    print_log_on_outputs(cfg, level, data);
    data_free(data);
}

// --- output and input setup ---------------------------------------------------------------------

// ",v=<level>" before a file name sets the output's log level.
int lvlarg_param(char **param, int default_verb)
{
    // Without a leading comma the argument is left as it is and the default applies. Otherwise the
    // pointer is moved behind the digits: ",v=5" returns 5 and leaves an empty string, which
    // add_stream_output takes for standard output. Blanks are accepted around "v" and "=".
    if (!param || !*param || **param != ',') {
        return default_verb;
    }
    char *p = *param + 1;
    const char *opt = *param;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p != 'v') {
        fprintf(stderr, "Unknown output option \"%s\"\n", opt);
        exit(1);
    }
    ++p;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p != '=') {
        fprintf(stderr, "Unknown output option \"%s\"\n", opt);
        exit(1);
    }
    ++p;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p < '0' || *p > '9') {
        fprintf(stderr, "Invalid output option \"%s\"\n", opt);
        exit(1);
    }
    int level = 0;
    while (*p >= '0' && *p <= '9') {
        // Further digits are read but ignored once the level has reached 100, so a long number
        // cannot overflow: "12345" goes through 1, 12 and 123 and stays there.
        if (level < 100) {
            level = level * 10 + (*p - '0');
        }
        ++p;
    }
    *param = p;
    return level;
}

namespace {
bool is_stdout_path(const char *path)
{
    return !path || !*path || strcmp(path, "-") == 0;
}

// Kind and path are stored as pointers and not copied, so the option text has to last as long as
// the entry. r_free_cfg frees just the entry.
output_file *add_output_file(r_config *cfg, const char *kind, const char *path)
{
    auto *entry = static_cast<output_file *>(calloc(1, sizeof(output_file)));
    if (!entry) {
        FATAL_CALLOC("add_output_file");
    }
    entry->kind = kind;
    entry->path = path;
    list_push(&cfg->output_files, entry);
    return entry;
}

// The rest of the output argument names a file to append to; none or "-" is
// standard output. A named file is opened with the others once all options
// are read; until then its entry in the output list stays empty.
void add_stream_output(r_config *cfg, const char *kind, char *param, int default_level,
        data_output *(*create)(int, FILE *))
{
    // Has to come before the path is used, because it moves param past the level option.
    int log_level = lvlarg_param(&param, default_level);
    output_file *entry = add_output_file(cfg, kind, param);
    entry->log_level = log_level;
    entry->create = create;
    // Recorded before the push, so it is the position the output is about to take.
    // open_output_files writes to that position and check_output_errors compares with it; the
    // output list must therefore not be reordered or have entries removed.
    entry->output_index = cfg->output_list.count;
    list_push(&cfg->output_list, is_stdout_path(param) ? create(log_level, stdout) : nullptr);
}

// Where a file is: its device and inode, or, for one that does not exist
// yet, its folder's and its name.
struct file_identity {
    bool exists;
    dev_t dev;
    ino_t ino;
    std::string name;
};

// For a missing "out/a.cu8" the folder "out/" is looked up and "a.cu8" kept as the name; a plain
// "a.cu8" uses ".". So "./a.cu8" and "a.cu8" are the same file even before it exists. False means
// the folder cannot be reached either.
bool identify(const char *path, file_identity *id)
{
    struct stat st;
    if (stat(path, &st) == 0) {
        *id = {true, st.st_dev, st.st_ino, ""};
        return true;
    }
    std::string p = path;
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    if (stat(dir.c_str(), &st) != 0) {
        return false;
    }
    *id = {false, st.st_dev, st.st_ino, slash == std::string::npos ? p : p.substr(slash + 1)};
    return true;
}

// For existing files the names are empty, so device and inode decide, and a link to an input is
// recognized under its other name.
bool same_file(file_identity const &a, file_identity const &b)
{
    return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.name == b.name;
}

std::vector<file_identity> input_identities(r_config *cfg)
{
    std::vector<file_identity> ids;
    file_identity id;
    // Inputs that do not exist yet are kept too, by folder and name, so an output about to be
    // created under the same name is also refused.
    for (unsigned i = 0; i < cfg->input_files.count; ++i) {
        file_info info{};
        file_info_parse_filename(&info, static_cast<const char *>(cfg->input_files.items[i]));
        struct stat st;
        if (!info.path) {
            continue;
        }
        if (strcmp(info.path, "-") == 0) {
            // standard input may be redirected from a file that a dump names
            if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
                // Only a regular file is kept: a pipe or terminal on standard input is not
                // something a dump could overwrite.
                ids.push_back({true, st.st_dev, st.st_ino, ""});
            }
        }
        else if (identify(info.path, &id)) {
            ids.push_back(id);
        }
    }
    if (cfg->test_data && cfg->test_data[0] == '@' && identify(cfg->test_data + 1, &id)) {
        ids.push_back(id);
    }
    return ids;
}

void open_dumper(output_file *entry)
{
    file_info *dumper = entry->dumper;
    // O_EXCL: a file that appears after any check is still never clobbered by -w
    int flags = O_WRONLY | O_CREAT | (entry->overwrite ? O_TRUNC : O_EXCL);
    int fd = open(dumper->path, flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        fprintf(stderr, "Output file %s already exists, exiting\n", dumper->spec);
        exit(1);
    }
    dumper->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!dumper->file) {
        fprintf(stderr, "Failed to open %s\n", dumper->spec);
        exit(1);
    }
}
} // namespace

// With the default level of 0, log records above that level stay out of the stream unless the
// option raises it.
void add_json_output(r_config *cfg, char *param)
{
    add_stream_output(cfg, "json", param, 0, data_output_json_create);
}

void add_csv_output(r_config *cfg, char *param)
{
    add_stream_output(cfg, "csv", param, 0, data_output_csv_create);
}

// Meant to be read as it runs, so log records are let through up to LOG_TRACE unless the option
// says otherwise.
void add_kv_output(r_config *cfg, char *param)
{
    add_stream_output(cfg, "kv", param, LOG_TRACE, data_output_kv_create);
}

void add_log_output(r_config *cfg, char *param)
{
    add_stream_output(cfg, "log", param, LOG_TRACE, data_output_log_create);
}

void add_syslog_output(r_config *cfg, char *param)
{
    // The level is taken off first, so that the host and port are parsed from what remains.
    int log_level = lvlarg_param(&param, LOG_WARNING);
    const char *host = "localhost";
    const char *port = "514";
    hostport_param(param, &host, &port);
    print_logf(LOG_CRITICAL, "Syslog UDP", "Sending datagrams to %s port %s", host, port);
    list_push(&cfg->output_list, data_output_syslog_create(get_mgr(cfg), log_level, host, port));
}

void add_mqtt_output(r_config *cfg, char *spec)
{
    list_push(&cfg->output_list, data_output_mqtt_create(get_mgr(cfg), spec, cfg->dev_query));
}

void add_influx_output(r_config *cfg, char *spec)
{
    list_push(&cfg->output_list, data_output_influx_create(get_mgr(cfg), spec));
}

// The control interface changes the receiver's settings: unless a host is
// named it serves this computer only, and other computers may change
// settings only when the option says so.
void add_http_output(r_config *cfg, char *param)
{
    const char *host = "127.0.0.1";
    const char *port = "8433";
    char *opts = hostport_param(param, &host, &port);
    http_server_options options;
    char *key;
    char *val;
    // All options are checked before the server is created. A wrong key or value ends the program,
    // so a misspelled option is not silently left out.
    while ((key = next_kwarg(&opts, &val))) {
        if (!strcasecmp(key, "ui")) {
            if (!val || (strncasecmp(val, "http://", 7) != 0 && strncasecmp(val, "https://", 8) != 0)) {
                print_logf(LOG_FATAL, "HTTP server", "Invalid ui address \"%s\", expected http://... or https://...",
                        val ? val : "");
                exit(1);
            }
            options.ui_url = val;
        }
        else if (!strcasecmp(key, "origin")) {
            if (!val || (strncasecmp(val, "http://", 7) != 0 && strncasecmp(val, "https://", 8) != 0)) {
                print_logf(LOG_FATAL, "HTTP server", "Invalid origin \"%s\", expected http://<host>[:<port>]",
                        val ? val : "");
                exit(1);
            }
            options.origins.push_back(val);
        }
        else if (!strcasecmp(key, "remote_control")) {
            options.remote_control = atobv(val, 1);
        }
        else {
            print_logf(LOG_FATAL, "HTTP server", "Invalid key \"%s\" option.", key);
            exit(1);
        }
    }
    print_logf(LOG_CRITICAL, "HTTP server", "Starting HTTP server at %s port %s", host, port);
    list_push(&cfg->output_list, data_output_http_create(get_mgr(cfg), host, port, cfg, options));
}

namespace {
// A trigger takes no log records whatever level the option names.
data_output *create_trigger_output(int, FILE *file)
{
    return data_output_trigger_create(file);
}
} // namespace

void add_trigger_output(r_config *cfg, char *param)
{
    add_stream_output(cfg, "trigger", param, 0, create_trigger_output);
}

void add_data_tag(r_config *cfg, char *spec)
{
    list_push(&cfg->tag_list, data_tag_create(spec, get_mgr(cfg)));
}

// The empty entry makes the output count non-zero, while the printing loops pass over it.
void add_null_output(r_config *cfg, char *)
{
    list_push(&cfg->output_list, nullptr);
}

// Raw outputs are kept in a list of their own: they get no records from the printing functions,
// and r_free_cfg releases them before the demodulation state.
void add_rtltcp_output(r_config *cfg, char *param)
{
    const char *host = "localhost";
    const char *port = "1234";
    hostport_param(param, &host, &port);
    print_logf(LOG_CRITICAL, "rtl_tcp server", "Starting rtl_tcp server at %s port %s", host, port);
    list_push(&cfg->raw_output_list, raw_output_rtltcp_create(host, port, cfg));
}

void add_infile(r_config *cfg, char *in_file)
{
    list_push(&cfg->input_files, in_file);
}

namespace {
// The export's channels: three logic probes in one file, four analog channels.
struct sigrok_channel {
    // Null for a channel that shares its file with another. The three logic probes need one dumper
    // between them, so seven rows make five files.
    const char *spec;
    const char *label;
};
// close_dumpers passes the labels in this order together with the counts 3 and 4. Logic rows must
// stay ahead of the analog ones, and a new row means changing those counts.
const sigrok_channel sigrok_channels[] = {
        {"U8:LOGIC:logic-1-1", "FRAME"}, {nullptr, "ASK"}, {nullptr, "FSK"},
        {"F32:I:analog-1-4-1", "I"}, {"F32:Q:analog-1-5-1", "Q"},
        {"F32:AM:analog-1-6-1", "AM"}, {"F32:FM:analog-1-7-1", "FM"},
};

// The channel dumpers start without a file: the files are made in a private
// directory beside the archive once samples are about to flow, so that a run
// that ends before (an option error, live input) leaves nothing behind.
void add_sigrok_dumpers(r_config *cfg, const char *spec, int overwrite)
{
    if (cfg->sigrok) {
        fprintf(stderr, "Only one sigrok export per run: %s refused, exiting\n", spec);
        exit(1);
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is missing also counts as an
    // existing file.
    if (!overwrite && lstat(spec, &st) == 0) {
        fprintf(stderr, "Output file %s already exists, exiting\n", spec);
        exit(1);
    }
    cfg->sigrok = sigrok_session_create();
    if (!cfg->sigrok) {
        FATAL_CALLOC("add_dumper");
    }
    for (sigrok_channel const &channel : sigrok_channels) {
        if (!channel.spec) {
            continue;
        }
        auto *dumper = static_cast<file_info *>(calloc(1, sizeof(file_info)));
        if (!dumper) {
            FATAL_CALLOC("add_dumper");
        }
        // These dumpers get no entry in output_files. open_output_files therefore passes them by,
        // and they wait without a file for open_sigrok_dumpers.
        list_push(&cfg->demod->dump_targets, dumper);
        file_info_parse_filename(dumper, channel.spec); // the path is the channel's file name for now
    }
    cfg->sigrok_path = spec;
    // The overwrite flag serves twice: it lets an existing archive be replaced and also decides
    // whether close_dumpers opens the viewer.
    cfg->sigrok_open_viewer = overwrite;
}
} // namespace

void add_dumper(r_config *cfg, const char *spec, int overwrite)
{
    size_t spec_len = strlen(spec);
    // The length test comes first so that the last three characters can be compared without
    // pointing before the start of a short name.
    if (spec_len > 2 && strcmp(spec + spec_len - 3, ".sr") == 0) {
        add_sigrok_dumpers(cfg, spec, overwrite);
        return;
    }

    auto *dumper = static_cast<file_info *>(calloc(1, sizeof(file_info)));
    if (!dumper) {
        FATAL_CALLOC("add_dumper");
    }
    list_push(&cfg->demod->dump_targets, dumper);
    file_info_parse_filename(dumper, spec);

    // the file itself is opened with the other outputs, once all inputs are known
    output_file *entry = add_output_file(cfg, nullptr, dumper->path);
    // The entry only refers to the dumper. dump_targets owns it, and r_free_cfg releases the two
    // lists separately.
    entry->dumper = dumper;
    entry->overwrite = overwrite;
    if (strcmp(dumper->path, "-") == 0) {
        dumper->file = stdout;
    }
}

void open_output_files(r_config *cfg)
{
    // every refusal comes before any file is opened for writing
    std::vector<file_identity> inputs = input_identities(cfg);
    for (unsigned i = 0; i < cfg->output_files.count; ++i) {
        auto *entry = static_cast<output_file *>(cfg->output_files.items[i]);
        file_identity id;
        // If neither the file nor its folder can be found there is nothing to compare, and opening
        // the file in the second loop reports the problem.
        if (is_stdout_path(entry->path) || !identify(entry->path, &id)) {
            continue;
        }
        for (file_identity const &input : inputs) {
            if (same_file(id, input)) {
                fprintf(stderr, "Output file %s is an input file, exiting\n", entry->dumper ? entry->dumper->spec : entry->path);
                exit(1);
            }
        }
    }

    for (unsigned i = 0; i < cfg->output_files.count; ++i) {
        auto *entry = static_cast<output_file *>(cfg->output_files.items[i]);
        // Standard output was attached when the option was read, so only the pulse header is still
        // due, and only for a dumper in that format.
        if (is_stdout_path(entry->path)) {
            if (entry->dumper && entry->dumper->format == FMT_OOK) {
                pulse_data_print_pulse_header(stdout);
            }
            continue;
        }
        if (entry->dumper) {
            open_dumper(entry);
            if (entry->dumper->format == FMT_OOK) {
                pulse_data_print_pulse_header(entry->dumper->file);
            }
            continue;
        }
        // Record streams are appended to, so earlier records stay. Dumps go through open_dumper
        // instead, which starts an empty file or refuses an existing one.
        FILE *file = fopen(entry->path, "a");
        if (!file) {
            fprintf(stderr, "ismwave: failed to open output file\n");
            exit(1);
        }
        // Fills the place that add_stream_output reserved, so the outputs keep the order in which
        // the options named them.
        cfg->output_list.items[entry->output_index] = entry->create(entry->log_level, file);
    }
}

// Needs the dump files open and the sample rate settled, since the rate goes into the header.
// Dumpers that have no file yet are passed over.
void write_vcd_headers(r_config *cfg)
{
    ptr_list *dumpers = &cfg->demod->dump_targets;
    for (unsigned i = 0; i < dumpers->count; ++i) {
        auto *dumper = static_cast<file_info *>(dumpers->items[i]);
        if (dumper->file && dumper->format == FMT_VCD) {
            pulse_data_print_vcd_header(dumper->file, cfg->samp_rate);
        }
    }
}

void check_output_errors(r_config *cfg)
{
    for (unsigned i = 0; i < cfg->output_list.count; ++i) {
        auto *output = static_cast<data_output *>(cfg->output_list.items[i]);
        if (!output || !output->write_error) {
            continue;
        }
        // A single failed output ends the whole run. For an error other than a closed pipe, the
        // program also finishes with status 1.
        cfg->stop_requested = 1;
        if (output->write_error == EPIPE) {
            continue; // the reader has gone: nothing to tell, nothing failed
        }
        cfg->exit_status = 1;
        for (unsigned k = 0; k < cfg->output_files.count; ++k) {
            auto *entry = static_cast<output_file *>(cfg->output_files.items[k]);
            // Dumper entries must be skipped explicitly: their output_index is still 0 from calloc
            // and would match the first output. The reported flag holds the message to one line,
            // as this function runs again after every record. Outputs without an entry, such as
            // the network ones, have no line printed here.
            if (entry->dumper || entry->output_index != i || entry->error_reported) {
                continue;
            }
            // not logged: the outputs are what failed
            entry->error_reported = 1;
            if (is_stdout_path(entry->path)) {
                fprintf(stderr, "Writing %s output to standard output failed: %s\n", entry->kind, strerror(output->write_error));
            }
            else {
                fprintf(stderr, "Writing %s output to \"%s\" failed: %s\n", entry->kind, entry->path, strerror(output->write_error));
            }
        }
    }
}

void open_sigrok_dumpers(r_config *cfg)
{
    sigrok_session *session = cfg->sigrok;
    // A directory name in the session shows that the files were already made, so repeated calls do
    // nothing.
    if (!session || session->dir[0]) {
        return;
    }
    if (sigrok_session_open(session, cfg->sigrok_path) < 0) {
        exit(1);
    }
    ptr_list *dumpers = &cfg->demod->dump_targets;
    for (unsigned i = 0; i < dumpers->count; ++i) {
        auto *dumper = static_cast<file_info *>(dumpers->items[i]);
        // A dumper without a file is taken for a sigrok channel. This has to run after
        // open_output_files, or an ordinary dump still waiting for its file would be drawn into
        // the export.
        if (dumper->file) {
            continue;
        }
        dumper->file = sigrok_session_add_file(session, dumper->path, &dumper->path);
        if (!dumper->file) {
            fprintf(stderr, "Failed to open %s: %s\n", dumper->spec, strerror(errno));
            sigrok_session_free(session);
            cfg->sigrok = nullptr;
            exit(1);
        }
    }
}

// Closes the dump files and then packs the sigrok channels, which must be complete on disk by
// then. Returns 0 when there is nothing to export, otherwise the result of the export, negative if
// it was not made.
int close_dumpers(r_config *cfg)
{
    bool complete = true;
    ptr_list *dumpers = &cfg->demod->dump_targets;
    for (unsigned i = 0; i < dumpers->count; ++i) {
        auto *dumper = static_cast<file_info *>(dumpers->items[i]);
        // fclose writes out what is still buffered, so a full disk may show up only here. Standard
        // output is left open for the other outputs.
        if (dumper->file && dumper->file != stdout && fclose(dumper->file) != 0) {
            // the last buffered samples did not reach the disk
            fprintf(stderr, "Failed to write %s: %s\n", dumper->spec, strerror(errno));
            // Shared by all dumpers: a failed write to an ordinary dump also keeps the export from
            // being made.
            complete = false;
        }
        // Cleared whether or not closing worked, so that free_dumper does not close the same
        // stream a second time.
        dumper->file = nullptr;
    }

    sigrok_session *session = cfg->sigrok;
    if (!cfg->sigrok_path || !session || !session->dir[0]) {
        return 0; // no export, or no samples were read for it
    }
    const char *labels[sizeof(sigrok_channels) / sizeof(sigrok_channels[0])];
    for (size_t i = 0; i < sizeof(sigrok_channels) / sizeof(sigrok_channels[0]); ++i) {
        labels[i] = sigrok_channels[i].label;
    }
    int r = -1;
    if (!complete) {
        // Marks the channel files to be kept when the session is released, so the samples are not
        // lost with the failed export.
        session->keep = true;
    }
    else {
        r = write_sigrok(session, cfg->sigrok_path, cfg->samp_rate, 3, 4, labels, cfg->sigrok_open_viewer);
    }
    if (r < 0) {
        fprintf(stderr, "Sigrok export %s not made; its channel files stay in %s\n", cfg->sigrok_path, session->dir);
    }
    else if (cfg->sigrok_open_viewer) {
        open_pulseview(cfg->sigrok_path);
    }
    // With the path gone, a second call takes the early return above and cannot pack the same
    // session twice.
    cfg->sigrok_path = nullptr; // exported once
    return r;
}
