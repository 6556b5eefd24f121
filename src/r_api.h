// The one configuration and run-time record of the process, the
// demodulation state it owns, decoder registration and dispatch, the event
// and data handlers, statistics and output setup.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "baseband.h"
#include "data.h"
#include "decoder.h"
#include "fileformat.h"
#include "list.h"
#include "pulse_data.h"

constexpr unsigned MAX_FREQS = 32;
constexpr uint32_t DEFAULT_FREQUENCY = 433920000;
constexpr uint32_t DEFAULT_SAMPLE_RATE = 250000;
constexpr int DEFAULT_HOP_TIME = 600;
constexpr uint32_t DEFAULT_BUF_LENGTH = 16 * 16384;
constexpr uint32_t MINIMAL_BUF_LENGTH = 512;
constexpr uint32_t MAXIMAL_BUF_LENGTH = 256 * 16384;
constexpr unsigned MAX_DEMOD_SAMPLES = MAXIMAL_BUF_LENGTH; // complex samples of the largest block

enum conversion_mode {
    CONVERT_NATIVE = 0,
    CONVERT_SI = 1,
    CONVERT_CUSTOMARY = 2,
};

enum time_mode {
    REPORT_TIME_DEFAULT = 0,
    REPORT_TIME_DATE = 1,
    REPORT_TIME_SAMPLES = 2,
    REPORT_TIME_UNIX = 3,
    REPORT_TIME_ISO = 4,
    REPORT_TIME_OFF = 5,
};

struct sdr_dev;
struct net_mgr;
struct pulse_detect;
struct samp_grab;
struct am_analyzer;
struct sigrok_session;

struct demod_state {
    float auto_level;
    float squelch_margin;
    float level_limit;
    float noise_level;
    float effective_min_level;
    float min_level;
    float min_snr;
    float lowpass_cutoff;
    int magnitude_estimator;
    int detector_verbosity;
    int16_t envelope_buf[MAX_DEMOD_SAMPLES];
    int16_t raw_envelope_buf[MAX_DEMOD_SAMPLES]; // also holds the FM output (fm_buf)
    uint8_t logic_buf[MAX_DEMOD_SAMPLES];
    float float_buf[MAX_DEMOD_SAMPLES];
    int sample_size;
    pulse_detect *pulse_detector;
    lowpass_filter_state lowpass_state;
    fm_discriminator_state fm_demod_state;
    int fm_demod_enabled;
    samp_grab *grabber;
    am_analyzer *analyzer;
    int analyze_pulses;
    file_info input_info;
    ptr_list dump_targets;
    ptr_list active_decoders;
    struct pulse_data pulse_data; // OOK package
    struct pulse_data fsk_pulses;
    int frame_events;
    uint32_t frame_start_age;
    uint32_t frame_end_age;
    timeval block_time;
    float file_block_time;
    int silence_block; // the block that ends a file input: no samples of it
};

struct r_config {
    const char *dev_query;
    const char *dev_info;
    char *gain_str;
    const char *settings_str;
    int ppm_error;
    uint32_t out_block_size;
    const char *test_data;
    ptr_list input_files;
    const char *input_name;
    int replay_speed;
    volatile int hop_pending;
    volatile int stop_requested;
    volatile int exit_status;
    int frequencies;
    int freq_index;
    uint32_t freq_list[MAX_FREQS];
    uint32_t center_frequency;
    int fsk_pulse_detect_mode;
    int hop_times;
    int hop_intervals[MAX_FREQS];
    time_t tuned_at;
    int duration;
    time_t run_deadline;
    int after_successful_events_flag;
    uint32_t samp_rate;
    uint64_t samples_processed;
    uint64_t bytes_to_read;   // bytes left to process, 0 unlimited; set from samples_to_read
    uint32_t samples_to_read; // -n: complex samples to process, 0 unlimited
    sdr_dev *dev;
    int grab_mode;
    int raw_mode;
    int verbosity;
    int verbose_bits;
    int conversion_mode;
    int report_meta;
    int report_noise;
    int report_protocol;
    int report_time;
    int report_time_hires;
    int report_time_tz;
    int report_time_utc;
    int report_description;
    int report_stats;
    int stats_interval;
    time_t next_stats_at;
    int skip_default_decoders;
    r_decoder *catalogue;
    uint16_t catalogue_size;
    ptr_list tag_list;
    ptr_list output_list;
    ptr_list raw_output_list;
    ptr_list output_files; // output_file entries of the file outputs and dumps, in option order
    int log_output_given;
    demod_state *demod;
    const char *sigrok_path;
    int sigrok_open_viewer;
    sigrok_session *sigrok; // the channel files of the export
    time_t frames_reset_time;
    uint32_t ook_frames;
    uint32_t fsk_frames;
    uint32_t event_frames;
    net_mgr *mgr;
};

const char *version_string();

void r_init_cfg(r_config *cfg);
r_config *r_create_cfg();
void r_free_cfg(r_config *cfg);
// The network event manager, created on first use.
net_mgr *get_mgr(r_config *cfg);

// Setters for a running receiver. The fields follow through its setting
// events; only the frequency list changes at once.
void set_center_freq(r_config *cfg, uint32_t center_freq);
void set_freq_correction(r_config *cfg, int freq_correction);
void set_sample_rate(r_config *cfg, uint32_t sample_rate);
void set_gain_str(r_config *cfg, const char *gain_str);

// Catalogue lookups by 1-based protocol number; null when out of range.
r_decoder *catalogue_lookup(r_config *cfg, unsigned protocol_number);
// A slot whose decoder is not part of this build yet.
bool decoder_is_pending(const r_decoder *decoder);

// One protocol as every list of protocols sees it: the -R help, the control
// interface's catalogue and the README's device table all read the catalogue
// through these, so that they cannot disagree on what a slot is.
struct protocol_entry {
    unsigned number;           // the slot's protocol number; 0 for a decoder made at run time
    const r_decoder *decoder;  // the catalogue slot, or the run-time decoder itself
    const r_decoder *active;   // the first registered instance of the slot; null when none is
    bool placeholder;          // a slot not in use: never listed, never selectable
    bool decoding;             // built: it can be registered (-R n) and decodes
    bool enabled_by_default;   // registered when no protocol is chosen
};
// What a catalogue slot (or a decoder made at run time) is, without its registration.
protocol_entry protocol_entry_of(const r_decoder *slot);
// The protocols in the order every list shows them: index 0 to catalogue_size
// - 1 are the catalogue's slots by number, with the registered instance of
// each; the indices after them are the registered decoders that carry no
// number (the flexible ones), in registration order. False past the last.
bool protocol_entry_at(r_config *cfg, unsigned index, protocol_entry *entry);
// The start-up line: "Registered <n> out of <catalogue size> device decoding
// protocols", then, up to verbosity 5, the numbers of the registered
// decoders in registration order with runs of consecutive numbers joined:
// " [ 1-4 6-8 10 ]". However many decoders were registered, it is whole.
std::string registration_summary(r_config *cfg);

void register_protocol(r_config *cfg, const r_decoder *definition, char *arg);
void unregister_protocol(r_config *cfg, const r_decoder *definition);
void unregister_all_protocols(r_config *cfg);
void register_all_protocols(r_config *cfg, unsigned disabled_max);
void free_protocol(r_decoder *decoder);

int run_ook_demods(ptr_list *decoders, pulse_data *pulses);
int run_fsk_demods(ptr_list *decoders, pulse_data *pulses);

// Events, meta data and statistics.
void data_acquired_handler(r_decoder *decoder, data_record *data);
void event_occurred_handler(r_config *cfg, data_record *data);
data_record *create_report_data(r_config *cfg, int level);
void flush_report_data(r_config *cfg);
void calc_rssi_snr(r_config *cfg, pulse_data *pulses);
char *time_pos_str(r_config *cfg, unsigned samples_ago, char *buf);
char const **well_known_output_fields(r_config *cfg);
char const **determine_csv_fields(r_config *cfg, char const *const *well_known, int *num_fields);
void start_outputs(r_config *cfg, char const **well_known);

// Logging into the outputs.
void r_redirect_logging(r_config *cfg);
void log_device_handler(r_decoder *decoder, int level, data_record *data);

// Output and input setup.
// ",v=<level>" in front of the rest of an output argument: returns the level
// (or the default without a leading comma) and moves `param` past it; a bad
// option ends the program with status 1.
int lvlarg_param(char **param, int default_level);
void add_json_output(r_config *cfg, char *param);
void add_csv_output(r_config *cfg, char *param);
void add_kv_output(r_config *cfg, char *param);
void add_log_output(r_config *cfg, char *param);
void add_syslog_output(r_config *cfg, char *param);
// The MQTT and InfluxDB outputs take the whole -F argument.
void add_mqtt_output(r_config *cfg, char *spec);
void add_influx_output(r_config *cfg, char *spec);
// "[host[:port]][,ui=<URL>][,origin=<origin>...][,remote_control]"
void add_http_output(r_config *cfg, char *param);
void add_trigger_output(r_config *cfg, char *param);
void add_data_tag(r_config *cfg, char *spec);
void add_null_output(r_config *cfg, char *param);
void add_rtltcp_output(r_config *cfg, char *param);
void add_infile(r_config *cfg, char *in_file);
void add_dumper(r_config *cfg, const char *spec, int overwrite);
// Opens the files that -F, -w and -W named, once every option and input is
// known: an output that is the same file as an input (or the same path, for
// a file yet to be made) ends the program with status 1 before any file is
// opened for writing, as do the failures of opening one.
void open_output_files(r_config *cfg);
// The VCD dumps' headers, for the sample rate in force: called when the
// input's rate is known, before its first package.
void write_vcd_headers(r_config *cfg);
// Makes the channel files of a sigrok export, once, before the first samples
// are read; a failure ends the program with status 1.
void open_sigrok_dumpers(r_config *cfg);
// Closes the dumps and packs the sigrok export; -1 when the export failed.
int close_dumpers(r_config *cfg);

// A file named by -F, -w or -W.
struct output_file {
    const char *kind; // the output's format word ("json", "kv", ...); null for a sample dump
    const char *path; // as given; standard output for none or "-"
    int log_level;
    data_output *(*create)(int log_level, FILE *file);
    unsigned output_index; // the output's entry in output_list
    file_info *dumper; // a sample dump
    int overwrite; // -W: an existing file is replaced
    int error_reported;
};

// After records were printed: a write error of an output is reported once
// with the output's name and the system's text, and ends the run (status 1).
// A closed pipe ends it quietly with the status of a normal end, the way a
// filter ends when its reader has read enough.
void check_output_errors(r_config *cfg);
