// The live sample source. Both sources deliver interleaved unsigned 8-bit I/Q.
//
// A local receiver is read with librtlsdr's asynchronous read, which calls
// back from inside rtlsdr_read_async on this thread. An rtl_tcp server sends
// a 12-byte header ("RTL0", tuner type, gain count) and then a plain stream
// of samples; it is tuned with 5-byte commands (one command byte, a 32-bit
// big-endian parameter) and cannot be asked for its settings, so the last
// values sent are remembered here.
//
// Setting changes requested while the consumer runs (hopping, the control
// interface) must not reconfigure the receiver in the middle of a read: they
// are recorded, the read is ended, and the read loop applies them between
// reads and tells the consumer with one change event before further samples.
#include "sdr.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libusb.h>
#include <netdb.h>
#include <poll.h>
#include <rtl-sdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include "logger.h"
#include "optparse.h"
#include "r_util.h"

struct sdr_dev {
    int rtltcp_socket = -1; // -1 for a local receiver
    uint32_t rtltcp_center_frequency = 0;
    uint32_t rtltcp_sample_rate = 0;
    rtlsdr_dev_t *rtlsdr_handle = nullptr;
    sdr_event_cb cb = nullptr;
    void *cb_ctx = nullptr;
    char *dev_info = nullptr;
    // cleared by sdr_stop from signal handlers and the watchdog thread
    std::atomic<int> running{0};
    // set by sdr_stop as well, so that a stop which comes before the read
    // loop has set `running` (a signal during set-up) still ends that loop
    std::atomic<int> stop_pending{0};
    int in_read = 0;
    unsigned char *ring_buffer = nullptr;
    size_t ring_size = 0;
    size_t ring_pos = 0;
    int sample_size = 2;
    int sample_signed = 0;
    int apply_rate = 0;
    int apply_freq = 0;
    int apply_ppm = 0;
    int apply_gain = 0;
    uint32_t rate = 0;
    int ppm = 0;
    uint32_t freq = 0;
    char *gain_str = nullptr;
};

void print_socket_error(const char *call, int err)
{
    fprintf(stderr, "%s: ", call);
    if (err == 0) {
        fprintf(stderr, "socket error 0 (connection closed by peer).\n");
    }
    else {
        fprintf(stderr, "socket error %d (%s).\n", err, strerror(err));
    }
}

namespace {
constexpr uint32_t DEFAULT_BUF_NUMBER = 15;
constexpr uint32_t DEFAULT_BUF_LENGTH = 16 * 16384;
constexpr int RTLTCP_HEADER_LEN = 12;
// A server that is reachable but says nothing is as good as absent; the
// stall watchdog allows a receiver the same time.
constexpr int RTLTCP_HEADER_TIMEOUT_MS = 3000;
// A receive waits at most this long before looking at `running` again, so a
// stop request ends the loop even when the server has gone silent.
constexpr int RTLTCP_POLL_MS = 1000;

enum rtltcp_cmd : uint8_t {
    RTLTCP_SET_FREQ = 0x01,
    RTLTCP_SET_SAMPLE_RATE = 0x02,
    RTLTCP_SET_GAIN_MODE = 0x03,
    RTLTCP_SET_GAIN = 0x04,
    RTLTCP_SET_FREQ_CORRECTION = 0x05,
    RTLTCP_SET_AGC_MODE = 0x08,
    RTLTCP_SET_DIRECT_SAMPLING = 0x09,
    RTLTCP_SET_OFFSET_TUNING = 0x0a,
    RTLTCP_SET_BIAS_TEE = 0x0e,
};

// Appends `text` as the body of a JSON string.
void json_escape(char *dst, size_t size, const char *text)
{
    size_t pos = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && pos + 7 < size; ++p) {
        if (*p == '"' || *p == '\\') {
            dst[pos++] = '\\';
            dst[pos++] = static_cast<char>(*p);
        }
        else if (*p < 0x20) {
            pos += static_cast<size_t>(snprintf(dst + pos, size - pos, "\\u%04x", *p));
        }
        else {
            dst[pos++] = static_cast<char>(*p);
        }
    }
    dst[pos] = '\0';
}

// "RTL0" as text; other bytes escaped so that the message shows exactly four.
void format_magic(char *dst, size_t size, const unsigned char *magic)
{
    size_t pos = 0;
    for (int i = 0; i < 4 && pos + 5 < size; ++i) {
        unsigned char c = magic[i];
        if (c == '"' || c == '\\') {
            dst[pos++] = '\\';
            dst[pos++] = static_cast<char>(c);
        }
        else if (c < 0x20 || c > 0x7e) {
            pos += static_cast<size_t>(snprintf(dst + pos, size - pos, "\\x%02x", c));
        }
        else {
            dst[pos++] = static_cast<char>(c);
        }
    }
    dst[pos] = '\0';
}

const char *rtltcp_tuner_name(uint32_t type)
{
    static const char *const names[] = {"Unknown", "E4000", "FC0012", "FC0013", "FC2580", "R820T", "R828D"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "Invalid";
}

uint32_t read_be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A command counts only if all 5 bytes went out in one send.
int rtltcp_command(sdr_dev *dev, uint8_t cmd, uint32_t param)
{
    unsigned char buf[5] = {cmd, static_cast<unsigned char>(param >> 24), static_cast<unsigned char>(param >> 16),
            static_cast<unsigned char>(param >> 8), static_cast<unsigned char>(param)};
    ssize_t sent;
    do {
        sent = send(dev->rtltcp_socket, buf, sizeof(buf), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof(buf)) ? 0 : -1;
}

// Reads until `len` bytes, end of stream, an error or the timeout; returns the count.
int recv_header(int sock, unsigned char *buf, int len, int timeout_ms)
{
    int got = 0;
    while (got < len) {
        pollfd pfd = {sock, POLLIN, 0};
        int ready = poll(&pfd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        ssize_t n = recv(sock, buf + got, static_cast<size_t>(len - got), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<int>(n);
    }
    return got;
}

int rtltcp_open(sdr_dev **out_dev, const char *dev_query)
{
    const char *host = "localhost";
    const char *port = "1234";
    char hostport[280] = {0};
    const char *colon = strchr(dev_query, ':');
    const char *comma = strchr(dev_query, ',');
    if (colon && (!comma || colon < comma)) {
        snprintf(hostport, sizeof(hostport), "%s", colon + 1);
        hostport_param(hostport, &host, &port);
    }
    print_logf(LOG_CRITICAL, "SDR", "rtl_tcp input from %s port %s", host, port);

    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *res = nullptr;
    int ret = getaddrinfo(host, port, &hints, &res);
    if (ret != 0) {
        print_logf(LOG_ERROR, "rtltcp_open", "%s", gai_strerror(ret));
        return -1;
    }
    int sock = -1;
    int err = 0;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (sock < 0) {
            err = errno;
            continue;
        }
        if (connect(sock, ai->ai_addr, ai->ai_addrlen) == 0) {
            break;
        }
        err = errno;
        print_socket_error("connect", err);
        close(sock);
        sock = -1;
    }
    freeaddrinfo(res);
    if (sock < 0) {
        print_socket_error("socket", err);
        return -1;
    }

    unsigned char header[RTLTCP_HEADER_LEN];
    int got = recv_header(sock, header, RTLTCP_HEADER_LEN, RTLTCP_HEADER_TIMEOUT_MS);
    if (got != RTLTCP_HEADER_LEN) {
        print_logf(LOG_ERROR, "rtltcp_open", "Bad rtl_tcp header (%d)", got);
        close(sock);
        return -1;
    }
    if (memcmp(header, "RTL0", 4) != 0) {
        char magic[24];
        format_magic(magic, sizeof(magic), header);
        print_logf(LOG_ERROR, "rtltcp_open", "Bad rtl_tcp header magic \"%s\"", magic);
        close(sock);
        return -1;
    }
    // bytes 8 to 11, the number of gain steps, are of no use here
    print_logf(LOG_CRITICAL, "SDR", "rtl_tcp connected to %s:%s (Tuner: %s)", host, port, rtltcp_tuner_name(read_be32(header + 4)));

    auto *dev = new (std::nothrow) sdr_dev;
    if (!dev) {
        WARN_CALLOC("rtltcp_open");
        close(sock);
        return -1;
    }
    dev->rtltcp_socket = sock;
    *out_dev = dev;
    return 0;
}

int sdr_open_rtl(sdr_dev **out_dev, const char *dev_query, int verbose)
{
    uint32_t device_count = rtlsdr_get_device_count();
    if (!device_count) {
        print_log(LOG_CRITICAL, "SDR", "No supported devices found.");
        return -1;
    }
    if (verbose) {
        print_logf(LOG_CRITICAL, "SDR", "Found %u device(s)", device_count);
    }

    int dev_index = -1;
    if (dev_query && *dev_query == ':') {
        dev_index = rtlsdr_get_index_by_serial(dev_query + 1);
        if (dev_index < 0) {
            if (verbose) {
                print_logf(LOG_ERROR, "SDR", "Could not find device with serial '%s' (err %d)", dev_query + 1, dev_index);
            }
            return -1;
        }
    }
    else if (dev_query) {
        dev_index = atoi(dev_query);
    }
    uint32_t first = dev_index >= 0 ? static_cast<uint32_t>(dev_index) : 0;
    uint32_t last = dev_index >= 0 ? first : device_count - 1;

    auto *dev = new (std::nothrow) sdr_dev;
    if (!dev) {
        WARN_CALLOC("sdr_open_rtl");
        return -1;
    }
    int r = -1;
    char vendor[256], product[256], serial[256];
    uint32_t i = first;
    for (; i <= last; ++i) {
        strcpy(vendor, "n/a");
        strcpy(product, "n/a");
        strcpy(serial, "n/a");
        rtlsdr_get_device_usb_strings(i, vendor, product, serial);
        if (verbose) {
            print_logf(LOG_CRITICAL, "SDR", "trying device  %u:  %s, %s, SN: %s", i, vendor, product, serial);
        }
        r = rtlsdr_open(&dev->rtlsdr_handle, i);
        if (r >= 0) {
            break;
        }
        dev->rtlsdr_handle = nullptr;
        if (verbose) {
            print_logf(LOG_ERROR, "sdr_open_rtl", "Failed to open rtlsdr device #%u.", i);
        }
    }
    if (r < 0) {
        if (verbose) {
            print_log(LOG_ERROR, "sdr_open_rtl", "Unable to open a device");
        }
        delete dev;
        return r;
    }
    if (verbose) {
        print_logf(LOG_CRITICAL, "SDR", "Using device %u: %s", i, rtlsdr_get_device_name(i));
    }

    dev->dev_info = sdr_make_dev_info(vendor, product, serial);
    if (!dev->dev_info) {
        FATAL_MALLOC("sdr_open_rtl");
    }
    *out_dev = dev;
    return 0;
}

// Records a change for the read loop to apply between reads. A local
// receiver's read is cancelled so that the change does not wait for it.
void request_change(sdr_dev *dev, int *flag)
{
    *flag = 1;
    if (dev->rtlsdr_handle) {
        rtlsdr_cancel_async(dev->rtlsdr_handle);
    }
}

bool change_pending(const sdr_dev *dev)
{
    return dev->apply_rate || dev->apply_ppm || dev->apply_freq || dev->apply_gain;
}

int record_gain(sdr_dev *dev, const char *gain_str)
{
    free(dev->gain_str);
    dev->gain_str = nullptr;
    if (gain_str) {
        dev->gain_str = strdup(gain_str);
        if (!dev->gain_str) {
            WARN_STRDUP("set_gain_str");
        }
    }
    request_change(dev, &dev->apply_gain);
    return 0;
}

// Applies the recorded changes in a fixed order and announces them with one event.
void apply_changes(sdr_dev *dev)
{
    int ev = 0;
    if (dev->apply_rate) {
        dev->apply_rate = 0;
        sdr_set_sample_rate(dev, dev->rate, 1);
        ev |= SDR_EVENT_RATE;
    }
    if (dev->apply_ppm) {
        dev->apply_ppm = 0;
        sdr_set_freq_correction(dev, dev->ppm, 1);
        ev |= SDR_EVENT_PPM;
    }
    if (dev->apply_freq) {
        dev->apply_freq = 0;
        sdr_set_center_freq(dev, dev->freq, 1);
        ev |= SDR_EVENT_FREQUENCY;
    }
    char *gain_str = nullptr;
    if (dev->apply_gain) {
        dev->apply_gain = 0;
        gain_str = dev->gain_str;
        dev->gain_str = nullptr;
        sdr_set_tuner_gain(dev, gain_str, 1);
        ev |= SDR_EVENT_GAIN;
    }
    if (ev && dev->cb) {
        sdr_event event = {};
        event.ev = ev;
        event.sample_rate = dev->rate;
        event.freq_correction = dev->ppm;
        event.center_frequency = dev->freq;
        event.gain_str = gain_str;
        dev->cb(&event, dev->cb_ctx);
    }
    free(gain_str);
}

int alloc_ring(sdr_dev *dev, uint32_t buf_num, uint32_t buf_len, const char *func)
{
    size_t size = static_cast<size_t>(buf_num) * buf_len;
    if (dev->ring_size != size) {
        free(dev->ring_buffer);
        dev->ring_buffer = static_cast<unsigned char *>(malloc(size));
        if (!dev->ring_buffer) {
            dev->ring_size = 0;
            WARN_MALLOC(func);
            return -1;
        }
        dev->ring_size = size;
    }
    dev->ring_pos = 0;
    return 0;
}

// Sets `running` unless a stop came first. A stop that comes after the check
// finds `running` set and clears it, so no stop request is lost.
void start_running(sdr_dev *dev)
{
    dev->running.store(1);
    if (dev->stop_pending.load()) {
        dev->running.store(0);
    }
}

// Called from inside rtlsdr_read_async for every completed transfer.
void rtlsdr_read_cb(unsigned char *buf, uint32_t len, void *ctx)
{
    auto *dev = static_cast<sdr_dev *>(ctx);
    if (!dev->running.load()) {
        // a stop that came between two reads finds the next read here
        rtlsdr_cancel_async(dev->rtlsdr_handle);
        return;
    }
    if (change_pending(dev) || len == 0) {
        return; // samples still in flight from before the change
    }
    if (len > dev->ring_size) {
        len = static_cast<uint32_t>(dev->ring_size);
    }
    if (dev->ring_pos + len > dev->ring_size) {
        dev->ring_pos = 0;
    }
    unsigned char *block = dev->ring_buffer + dev->ring_pos;
    memcpy(block, buf, len);
    dev->ring_pos += len;
    sdr_event ev = {};
    ev.ev = SDR_EVENT_SAMPLES;
    ev.buf = block;
    ev.len = static_cast<int>(len);
    dev->cb(&ev, dev->cb_ctx);
}

int rtlsdr_read_loop(sdr_dev *dev, uint32_t buf_num, uint32_t buf_len)
{
    if (alloc_ring(dev, buf_num, buf_len, "rtlsdr_read_loop") < 0) {
        return -1;
    }
    start_running(dev);
    int r = 0;
    while (dev->running.load()) {
        dev->in_read = 1;
        r = rtlsdr_read_async(dev->rtlsdr_handle, rtlsdr_read_cb, dev, buf_num, buf_len);
        if (r >= 0 && dev->running.load() && !change_pending(dev)) {
            // nobody asked the read to end: the receiver went away
            r = LIBUSB_ERROR_IO;
        }
        if (r < 0) {
            print_logf(LOG_ERROR, "rtlsdr_read_loop", "%s: %s!Check your RTL-SDR dongle, USB cables, and power supply.",
                    libusb_error_name(r), libusb_strerror(static_cast<libusb_error>(r)));
            dev->running.store(0);
        }
        dev->in_read = 0;
        apply_changes(dev);
    }
    return r;
}

int rtltcp_read_loop(sdr_dev *dev, uint32_t buf_num, uint32_t buf_len)
{
    if (alloc_ring(dev, buf_num, buf_len, "rtltcp_read_loop") < 0) {
        return -1;
    }
    start_running(dev);
    while (dev->running.load()) {
        if (dev->ring_pos + buf_len > dev->ring_size) {
            dev->ring_pos = 0;
        }
        unsigned char *block = dev->ring_buffer + dev->ring_pos;
        dev->ring_pos += buf_len;

        size_t got = 0;
        int err = 0;
        bool closed = false;
        while (got < buf_len && !err && !closed && dev->running.load()) {
            pollfd pfd = {dev->rtltcp_socket, POLLIN, 0};
            int ready = poll(&pfd, 1, RTLTCP_POLL_MS);
            if (ready < 0) {
                if (errno != EINTR) {
                    err = errno;
                }
                continue;
            }
            if (ready == 0) {
                continue;
            }
            ssize_t n = recv(dev->rtltcp_socket, block + got, buf_len - got, 0);
            if (n > 0) {
                got += static_cast<size_t>(n);
            }
            else if (n == 0) {
                closed = true;
            }
            else if (errno != EINTR && errno != EAGAIN) {
                err = errno;
                print_logf(LOG_WARNING, "rtltcp_read_loop", "sync read failed. %d", err);
            }
        }
        if (!dev->running.load()) {
            break; // a requested stop; a partial block is of no use any more
        }
        if (got == 0) {
            // the stream ended without anyone asking: the run has failed
            print_socket_error("rtl_tcp", err);
            dev->running.store(0);
            return -1;
        }

        dev->in_read = 1;
        sdr_event ev = {};
        ev.ev = SDR_EVENT_SAMPLES;
        ev.buf = block;
        ev.len = static_cast<int>(got);
        dev->cb(&ev, dev->cb_ctx);
        dev->in_read = 0;

        apply_changes(dev);
    }
    return 0;
}

// Values from -t lists are read up to the next item only.
void kwargs_value(const char *val, char *buf, size_t size)
{
    if (!val) {
        buf[0] = '\0';
        return;
    }
    size_t len = strcspn(val, ",");
    if (len >= size) {
        len = size - 1;
    }
    memcpy(buf, val, len);
    buf[len] = '\0';
}

int setting_bool(const char *val)
{
    char buf[32];
    kwargs_value(val, buf, sizeof(buf));
    return val ? atobv(trim_ws(buf), 1) : 1;
}

int setting_int(const char *val)
{
    char buf[32];
    kwargs_value(val, buf, sizeof(buf));
    return val ? atoiv(trim_ws(buf), 1) : 1;
}

int rtltcp_apply_settings(sdr_dev *dev, const char *settings)
{
    int r = 0;
    for (const char *p = settings; p && *p; p = kwargs_skip(p)) {
        const char *val = nullptr;
        if (kwargs_match(p, "direct_samp", &val)) {
            r = rtltcp_command(dev, RTLTCP_SET_DIRECT_SAMPLING, static_cast<uint32_t>(setting_int(val)));
        }
        else if (kwargs_match(p, "offset_tune", &val)) {
            r = rtltcp_command(dev, RTLTCP_SET_OFFSET_TUNING, static_cast<uint32_t>(setting_bool(val)));
        }
        else if (kwargs_match(p, "digital_agc", &val)) {
            r = rtltcp_command(dev, RTLTCP_SET_AGC_MODE, static_cast<uint32_t>(setting_bool(val)));
        }
        else if (kwargs_match(p, "biastee", &val)) {
            r = rtltcp_command(dev, RTLTCP_SET_BIAS_TEE, static_cast<uint32_t>(setting_bool(val)));
        }
        else {
            print_logf(LOG_ERROR, "sdr_apply_settings", "Unknown rtl_tcp setting: %s", p);
            return -1;
        }
    }
    return r;
}

int rtlsdr_apply_settings(sdr_dev *dev, const char *settings)
{
    int r = 0;
    for (const char *p = settings; p && *p; p = kwargs_skip(p)) {
        const char *val = nullptr;
        if (kwargs_match(p, "direct_samp", &val)) {
            r = rtlsdr_set_direct_sampling(dev->rtlsdr_handle, setting_int(val));
        }
        else if (kwargs_match(p, "offset_tune", &val)) {
            r = rtlsdr_set_offset_tuning(dev->rtlsdr_handle, setting_bool(val));
        }
        else if (kwargs_match(p, "digital_agc", &val)) {
            r = rtlsdr_set_agc_mode(dev->rtlsdr_handle, setting_bool(val));
        }
        else if (kwargs_match(p, "biastee", &val)) {
            r = rtlsdr_set_bias_tee(dev->rtlsdr_handle, setting_bool(val));
        }
        else {
            print_logf(LOG_ERROR, "sdr_apply_settings", "Unknown RTLSDR setting: %s", p);
            return -1;
        }
    }
    return r;
}
} // namespace

char *sdr_make_dev_info(const char *vendor, const char *product, const char *serial)
{
    // the USB strings come from the device and may hold anything
    char esc_vendor[6 * 256], esc_product[6 * 256], esc_serial[6 * 256];
    json_escape(esc_vendor, sizeof(esc_vendor), vendor);
    json_escape(esc_product, sizeof(esc_product), product);
    json_escape(esc_serial, sizeof(esc_serial), serial);
    size_t info_len = strlen(esc_vendor) + strlen(esc_product) + strlen(esc_serial) + 41;
    auto *info = static_cast<char *>(malloc(info_len));
    if (info) {
        snprintf(info, info_len, "{\"vendor\":\"%s\", \"product\":\"%s\", \"serial\":\"%s\"}", esc_vendor, esc_product,
                esc_serial);
    }
    return info;
}

int sdr_snap_gain(const int *gains, int count, int tenths)
{
    if (!gains || count <= 0) {
        return tenths;
    }
    for (int i = 0; i < count; ++i) {
        if (gains[i] >= tenths) {
            return gains[i];
        }
    }
    return gains[count - 1];
}

int sdr_open(sdr_dev **out_dev, const char *dev_query, int verbose)
{
    if (!out_dev) {
        return -1;
    }
    if (dev_query && strncmp(dev_query, "rtl_tcp", 7) == 0) {
        return rtltcp_open(out_dev, dev_query);
    }
    if (!dev_query || (*dev_query >= '0' && *dev_query <= ':')) {
        return sdr_open_rtl(out_dev, dev_query, verbose);
    }
    print_log(LOG_ERROR, "sdr_open", "No input driver for SoapySDR compiled in.");
    return -1;
}

int sdr_close(sdr_dev *dev)
{
    if (!dev) {
        return -1;
    }
    int ret = -1;
    if (dev->rtltcp_socket >= 0) {
        ret = shutdown(dev->rtltcp_socket, SHUT_RDWR);
        if (ret < 0) {
            print_socket_error("shutdown", errno);
        }
        // a connection the server already dropped cannot be shut down, but
        // its descriptor must still be released
        if (close(dev->rtltcp_socket) < 0) {
            print_socket_error("close", errno);
            ret = -1;
        }
    }
    else if (dev->rtlsdr_handle) {
        ret = rtlsdr_close(dev->rtlsdr_handle);
    }
    free(dev->dev_info);
    free(dev->ring_buffer);
    free(dev->gain_str);
    delete dev;
    return ret;
}

const char *sdr_get_dev_info(sdr_dev *dev)
{
    return dev ? dev->dev_info : nullptr;
}

int sdr_get_sample_size(sdr_dev *dev)
{
    return dev ? dev->sample_size : 0;
}

int sdr_get_sample_signed(sdr_dev *dev)
{
    return dev ? dev->sample_signed : 0;
}

uint32_t sdr_get_center_freq(sdr_dev *dev)
{
    if (!dev) {
        return 0;
    }
    if (dev->rtltcp_socket >= 0) {
        return dev->rtltcp_center_frequency;
    }
    return dev->rtlsdr_handle ? rtlsdr_get_center_freq(dev->rtlsdr_handle) : 0;
}

uint32_t sdr_get_sample_rate(sdr_dev *dev)
{
    if (!dev) {
        return 0;
    }
    if (dev->rtltcp_socket >= 0) {
        return dev->rtltcp_sample_rate;
    }
    return dev->rtlsdr_handle ? rtlsdr_get_sample_rate(dev->rtlsdr_handle) : 0;
}

int sdr_set_center_freq(sdr_dev *dev, uint32_t freq, int verbose)
{
    if (!dev) {
        return -1;
    }
    if (dev->in_read) {
        dev->freq = freq;
        request_change(dev, &dev->apply_freq);
        return 0;
    }
    int r;
    uint32_t tuned = freq;
    if (dev->rtltcp_socket >= 0) {
        dev->rtltcp_center_frequency = freq;
        r = rtltcp_command(dev, RTLTCP_SET_FREQ, freq);
    }
    else {
        r = rtlsdr_set_center_freq(dev->rtlsdr_handle, freq);
        tuned = rtlsdr_get_center_freq(dev->rtlsdr_handle);
    }
    if (verbose) {
        if (r < 0) {
            print_log(LOG_WARNING, "sdr_set_center_freq", "Failed to set center freq.");
        }
        else {
            print_logf(LOG_NOTICE, "SDR", "Tuned to %s.", nice_freq(tuned));
        }
    }
    return r;
}

int sdr_set_freq_correction(sdr_dev *dev, int ppm, int verbose)
{
    if (!dev) {
        return -1;
    }
    if (dev->in_read) {
        dev->ppm = ppm;
        request_change(dev, &dev->apply_ppm);
        return 0;
    }
    int r;
    if (dev->rtltcp_socket >= 0) {
        r = rtltcp_command(dev, RTLTCP_SET_FREQ_CORRECTION, static_cast<uint32_t>(ppm));
    }
    else {
        r = rtlsdr_set_freq_correction(dev->rtlsdr_handle, ppm);
        if (r == -2) {
            r = 0; // the correction was already in effect
        }
    }
    if (verbose) {
        if (r < 0) {
            print_log(LOG_WARNING, "sdr_set_freq_correction", "Failed to set frequency correction.");
        }
        else {
            print_logf(LOG_NOTICE, "SDR", "Frequency correction set to %d ppm.", ppm);
        }
    }
    return r;
}

int sdr_set_sample_rate(sdr_dev *dev, uint32_t rate, int verbose)
{
    if (!dev) {
        return -1;
    }
    if (rate == 0) {
        // every sample count and time downstream divides by the rate
        print_log(LOG_WARNING, "sdr_set_sample_rate", "Sample rate 0 ignored.");
        return -1;
    }
    if (dev->in_read) {
        dev->rate = rate;
        request_change(dev, &dev->apply_rate);
        return 0;
    }
    int r;
    uint32_t applied = rate;
    if (dev->rtltcp_socket >= 0) {
        dev->rtltcp_sample_rate = rate;
        r = rtltcp_command(dev, RTLTCP_SET_SAMPLE_RATE, rate);
    }
    else {
        r = rtlsdr_set_sample_rate(dev->rtlsdr_handle, rate);
        applied = rtlsdr_get_sample_rate(dev->rtlsdr_handle);
    }
    if (verbose) {
        if (r < 0) {
            print_log(LOG_WARNING, "sdr_set_sample_rate", "Failed to set sample rate.");
        }
        else {
            print_logf(LOG_NOTICE, "SDR", "Sample rate set to %u S/s.", applied);
        }
    }
    return r;
}

int sdr_set_auto_gain(sdr_dev *dev, int verbose)
{
    if (!dev) {
        return -1;
    }
    if (dev->in_read) {
        return record_gain(dev, nullptr);
    }
    int r;
    if (dev->rtltcp_socket >= 0) {
        r = rtltcp_command(dev, RTLTCP_SET_GAIN_MODE, 0);
    }
    else {
        r = rtlsdr_set_tuner_gain_mode(dev->rtlsdr_handle, 0);
    }
    if (verbose) {
        if (r < 0) {
            print_log(LOG_WARNING, "sdr_set_auto_gain", "Failed to enable automatic gain.");
        }
        else {
            print_log(LOG_NOTICE, "SDR", "Tuner gain set to Auto.");
        }
    }
    return r;
}

int sdr_set_tuner_gain(sdr_dev *dev, const char *gain_str, int verbose)
{
    if (!dev) {
        return -1;
    }
    // only a value of 0 means automatic: 0.05 dB is a manual 0 tenths; a
    // text that is no number at all ("nan", from a control client) is too
    double value = gain_str ? atof(gain_str) : 0.0;
    if (value == 0.0 || !std::isfinite(value)) {
        return sdr_set_auto_gain(dev, verbose);
    }
    // tenths of a dB; far beyond any tuner's range, so that the conversion holds
    int gain = static_cast<int>(std::clamp(value * 10, -10000.0, 10000.0));
    if (dev->in_read) {
        return record_gain(dev, gain_str);
    }
    if (dev->rtltcp_socket >= 0) {
        int r = rtltcp_command(dev, RTLTCP_SET_GAIN_MODE, 1);
        r |= rtltcp_command(dev, RTLTCP_SET_GAIN, static_cast<uint32_t>(gain));
        if (r) {
            return 1;
        }
        if (verbose) {
            print_logf(LOG_NOTICE, "SDR", "Tuner gain set to %f dB.", gain / 10.0);
        }
        return 0;
    }

    int r = rtlsdr_set_tuner_gain_mode(dev->rtlsdr_handle, 1);
    if (r < 0 && verbose) {
        print_log(LOG_WARNING, "sdr_set_tuner_gain", "Failed to enable manual gain.");
    }
    // the tuner knows a fixed table of gains; take the nearest one not below the request
    int count = rtlsdr_get_tuner_gains(dev->rtlsdr_handle, nullptr);
    if (count < 0 && verbose) {
        print_log(LOG_WARNING, "rtlsdr_find_tuner_gain", "Unable to get exact gains");
    }
    else if (count == 0 && verbose) {
        print_log(LOG_WARNING, "rtlsdr_find_tuner_gain", "No exact gains");
    }
    if (count > 0) {
        int *gains = static_cast<int *>(calloc(static_cast<size_t>(count), sizeof(int)));
        if (!gains) {
            WARN_CALLOC("rtlsdr_find_tuner_gain");
        }
        else {
            count = rtlsdr_get_tuner_gains(dev->rtlsdr_handle, gains);
            gain = sdr_snap_gain(gains, count, gain);
            free(gains);
        }
    }
    r = rtlsdr_set_tuner_gain(dev->rtlsdr_handle, gain);
    if (verbose) {
        if (r < 0) {
            print_log(LOG_WARNING, "sdr_set_tuner_gain", "Failed to set tuner gain.");
        }
        else {
            print_logf(LOG_NOTICE, "SDR", "Tuner gain set to %f dB.", gain / 10.0);
        }
    }
    return r;
}

int sdr_set_antenna(sdr_dev *dev, const char *antenna, int verbose)
{
    (void)verbose;
    if (!dev) {
        return -1;
    }
    if (antenna) {
        print_log(LOG_WARNING, "sdr_set_antenna", "Antenna selection only available for SoapySDR devices");
        return -1;
    }
    return 0;
}

int sdr_apply_settings(sdr_dev *dev, const char *settings, int verbose)
{
    (void)verbose;
    if (!dev) {
        return -1;
    }
    if (!settings || !*settings) {
        return 0;
    }
    if (dev->rtltcp_socket >= 0) {
        return rtltcp_apply_settings(dev, settings);
    }
    if (dev->rtlsdr_handle) {
        return rtlsdr_apply_settings(dev, settings);
    }
    print_log(LOG_WARNING, "sdr_apply_settings", "sdr settings not available.");
    return -1;
}

int sdr_activate(sdr_dev *dev)
{
    return dev ? 0 : -1;
}

int sdr_deactivate(sdr_dev *dev)
{
    return dev ? 0 : -1;
}

int sdr_reset(sdr_dev *dev, int verbose)
{
    if (!dev) {
        return -1;
    }
    if (!dev->rtlsdr_handle) {
        return 0;
    }
    int r = rtlsdr_reset_buffer(dev->rtlsdr_handle);
    if (r < 0 && verbose) {
        print_log(LOG_WARNING, "sdr_reset", "Failed to reset buffers.");
    }
    return r;
}

int sdr_start(sdr_dev *dev, sdr_event_cb cb, void *ctx, uint32_t buf_num, uint32_t buf_len)
{
    if (!dev || !cb) {
        return -1;
    }
    dev->cb = cb;
    dev->cb_ctx = ctx;
    if (buf_num == 0) {
        buf_num = DEFAULT_BUF_NUMBER;
    }
    if (buf_len == 0) {
        buf_len = DEFAULT_BUF_LENGTH;
    }
    int r = dev->rtltcp_socket >= 0 ? rtltcp_read_loop(dev, buf_num, buf_len) : rtlsdr_read_loop(dev, buf_num, buf_len);
    // this loop has had its stop; a later one waits for its own
    dev->stop_pending.store(0);
    return r;
}

int sdr_stop(sdr_dev *dev)
{
    if (!dev) {
        return -1;
    }
    dev->stop_pending.store(1);
    dev->running.store(0);
    if (dev->rtlsdr_handle) {
        return rtlsdr_cancel_async(dev->rtlsdr_handle);
    }
    return 0;
}

void sdr_redirect_logging()
{
    // librtlsdr writes its few messages to the error stream itself
}
