// The live sample source: a local RTL2832U receiver through librtlsdr, or a
// remote rtl_tcp server. One handle hides both; the blocking read loop hands
// every block and every applied setting change to the consumer callback.
// Setters called while the consumer runs only record the request, which is
// applied between reads and announced as a change event.
#pragma once

#include <cstdint>

struct sdr_dev;

enum sdr_event_flags {
    SDR_EVENT_SAMPLES = 1,
    SDR_EVENT_RATE = 2,
    SDR_EVENT_PPM = 4,
    SDR_EVENT_FREQUENCY = 8,
    SDR_EVENT_GAIN = 16,
};

struct sdr_event {
    int ev;
    uint32_t sample_rate;
    int freq_correction;
    uint32_t center_frequency;
    const char *gain_str; // null: automatic gain
    unsigned char *buf;
    int len;
};

using sdr_event_cb = void (*)(sdr_event *ev, void *ctx);

// Query: null or starting with a digit or ':' opens a local receiver (index,
// or ":serial"); "rtl_tcp[:host[:port]]" connects to a server. Anything else
// is refused. Returns 0 or a negative value; *out_dev is set on success only.
int sdr_open(sdr_dev **out_dev, const char *dev_query, int verbose);
int sdr_close(sdr_dev *dev);

// JSON object text describing an opened local receiver; null for rtl_tcp.
const char *sdr_get_dev_info(sdr_dev *dev);
int sdr_get_sample_size(sdr_dev *dev);
int sdr_get_sample_signed(sdr_dev *dev);

uint32_t sdr_get_center_freq(sdr_dev *dev);
uint32_t sdr_get_sample_rate(sdr_dev *dev);

int sdr_set_center_freq(sdr_dev *dev, uint32_t freq, int verbose);
int sdr_set_freq_correction(sdr_dev *dev, int ppm, int verbose);
int sdr_set_sample_rate(sdr_dev *dev, uint32_t rate, int verbose);
int sdr_set_auto_gain(sdr_dev *dev, int verbose);
// Null, empty or a value of 0 selects automatic gain; otherwise dB.
int sdr_set_tuner_gain(sdr_dev *dev, const char *gain_str, int verbose);
int sdr_set_antenna(sdr_dev *dev, const char *antenna, int verbose);
// The -t list: "direct_samp=2,offset_tune,digital_agc=0,biastee".
int sdr_apply_settings(sdr_dev *dev, const char *settings, int verbose);
// The dev_info text of a local receiver from its USB strings (at most 255
// characters each), escaped for JSON. Null when out of memory.
char *sdr_make_dev_info(const char *vendor, const char *product, const char *serial);
// A tuner only knows the gains of its table (ascending, tenths of a dB): the
// first one not below the request, or the largest. No table: the request.
int sdr_snap_gain(const int *gains, int count, int tenths);

int sdr_activate(sdr_dev *dev);
int sdr_deactivate(sdr_dev *dev);
int sdr_reset(sdr_dev *dev, int verbose);

// Runs the read loop on the calling thread until sdr_stop or a failure.
// buf_num and buf_len of 0 select 15 buffers of 262144 bytes. Returns 0 after
// a requested stop and a negative value when the source failed or went away.
int sdr_start(sdr_dev *dev, sdr_event_cb cb, void *ctx, uint32_t buf_num, uint32_t buf_len);
// Ends the read loop; called before sdr_start, it ends the next loop at once.
// Safe from signal handlers and other threads.
int sdr_stop(sdr_dev *dev);

void sdr_redirect_logging();

// "<call>: socket error <n> (<text>)." on the error stream: the failing
// call's name and the system's text for the error number; a stream the peer
// closed leaves no error number.
void print_socket_error(const char *call, int err);
