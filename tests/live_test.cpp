// Live reception without a receiver: the rtl_tcp source against a scripted
// loopback peer, the end-of-block time rules on a given clock, the receiver
// event handler, and the console events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "compat_alarm.h"
#include "compat_signal.h"
#include "r_api.h"
#include "sample_loop.h"
#include "sdr.h"

#include "capture_output.h"

namespace {

// The snap goes upwards and is not to the nearest entry: 287 is closer to 280 than to 297 but
// gives 297, and 1 gives 9 although 0 is closer. Only a request above the whole table comes down,
// as 600 does to 496.
TEST(SdrSnapGain, TakesTheFirstTableGainNotBelowTheRequest)
{
    // an R820T's table, tenths of a dB
    const int r820t[] = {0, 9, 14, 27, 37, 77, 87, 125, 144, 157, 166, 197, 207, 229, 254, 280, 297, 328, 338, 364,
            372, 386, 402, 421, 434, 439, 445, 480, 496};
    struct {
        int request, expected;
    } cases[] = {
            {287, 297}, // 28.7 dB rounds up
            {280, 280}, // an exact entry
            {1, 9},
            {600, 496}, // above the table: the largest
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(sdr_snap_gain(r820t, sizeof(r820t) / sizeof(r820t[0]), c.request), c.expected);
    }
    EXPECT_EQ(sdr_snap_gain(nullptr, 0, 287), 287); // no table: the request unchanged
}

TEST(SdrDevInfo, UsbStringsAreEscapedForJson)
{
    char *info = sdr_make_dev_info("Realtek \"RTL\"", "RTL2838\\UHIDIR", "00\n01");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info, R"({"vendor":"Realtek \"RTL\"", "product":"RTL2838\\UHIDIR", "serial":"00\u000a01"})");
    // The caller owns the returned string and releases it with free.
    free(info);
}

// A scripted rtl_tcp server on a loopback port: sends the header and the
// given chunks, then either ends the stream or stays silent, and collects
// the commands it receives until the client leaves.
struct tcp_peer {
    // Set this and `close_after_chunks` before start(): the serving thread reads both without a
    // lock.
    std::vector<std::vector<unsigned char>> chunks;
    bool close_after_chunks = false;
    int listener = -1;
    unsigned port = 0;
    std::thread thread;
    // Filled by the serving thread without a lock, so it may be read only after that thread has
    // been joined, as commands() does.
    std::vector<unsigned char> received;

    // Binding to port 0 lets the system pick a free port, which getsockname then reads back for
    // the client. The socket already listens before the thread starts, so a client can connect
    // even if accept has not been reached yet.
    void start()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof(addr);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { serve(); });
    }

    // Runs on its own thread and serves a single client. It returns once that client has closed
    // the connection, so joining the thread before the client is closed would block.
    void serve()
    {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        // Twelve bytes: the letters RTL0, then two four-byte groups that read 5 and 29 with the
        // high byte first.
        const unsigned char header[12] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
        // MSG_NOSIGNAL turns a client that has already left into a failed send; a SIGPIPE would
        // end the whole test program.
        send(client, header, sizeof(header), MSG_NOSIGNAL);
        for (auto &chunk : chunks) {
            send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        }
        if (close_after_chunks) {
            // Closes the sending direction only: the client sees the end of the stream after the
            // last chunk, while its commands can still be received below.
            shutdown(client, SHUT_WR);
        }
        unsigned char buf[256];
        ssize_t n;
        while ((n = recv(client, buf, sizeof(buf), 0)) > 0) {
            received.insert(received.end(), buf, buf + n);
        }
        close(client);
    }

    // Commands as "<byte> <parameter>", after the client has left.
    std::vector<std::string> commands()
    {
        // Waits for serve() to end, so the device must be closed first. It also makes `received`
        // complete and readable without a lock. A second call would throw, because the thread is
        // no longer joinable.
        thread.join();
        std::vector<std::string> out;
        // A command takes five bytes, one for the code and four for the parameter; an incomplete
        // one at the end is left out.
        for (size_t i = 0; i + 5 <= received.size(); i += 5) {
            const unsigned char *c = &received[i];
            // The parameter arrives high byte first. The bytes 5, 255, 255, 255, 253 combine to
            // 0xFFFFFFFD, which as a signed number is -3, so the text is "5 -3". The top byte is
            // widened to unsigned first so that its shift cannot reach a sign bit.
            int32_t param = static_cast<int32_t>(static_cast<uint32_t>(c[1]) << 24 | c[2] << 16 | c[3] << 8 | c[4]);
            out.push_back(std::to_string(c[0]) + " " + std::to_string(param));
        }
        return out;
    }

    // commands() may have joined the thread already, hence the check; destroying a thread that is
    // still joinable would terminate the program. The listener is closed last because serve() uses
    // it.
    ~tcp_peer()
    {
        if (thread.joinable()) {
            thread.join();
        }
        if (listener >= 0) {
            close(listener);
        }
    }
};

// Passed to sdr_start as the block length, and used to size the chunks so that one full chunk
// makes one sample block.
constexpr uint32_t BLOCK = 4096;

// One repeated value per chunk lets the first byte of a block tell which chunk it came from.
std::vector<unsigned char> filled(size_t len, unsigned char value)
{
    return std::vector<unsigned char>(len, value);
}

// What the consumer saw, one line per event; `on_samples` runs for sample blocks.
struct consumer {
    sdr_dev *dev = nullptr;
    std::vector<std::string> events;
    int blocks = 0;
    // A plain function pointer, so a lambda stored here cannot capture and reaches everything
    // through its argument.
    void (*on_samples)(consumer *c) = nullptr;

    // Static so that it can be passed as a function pointer, with the consumer travelling in
    // `ctx`. The block count goes up before `on_samples` runs, so the hook sees 1 during the first
    // block. Any event that is not exactly a sample event is logged as a change, with its flags as
    // a decimal number.
    static void callback(sdr_event *ev, void *ctx)
    {
        auto *c = static_cast<consumer *>(ctx);
        if (ev->ev == SDR_EVENT_SAMPLES) {
            c->events.push_back("samples " + std::to_string(ev->buf[0]) + " x" + std::to_string(ev->len));
            c->blocks++;
            if (c->on_samples) {
                c->on_samples(c);
            }
            return;
        }
        c->events.push_back("change " + std::to_string(ev->ev) + " rate " + std::to_string(ev->sample_rate) + " ppm "
                + std::to_string(ev->freq_correction) + " freq " + std::to_string(ev->center_frequency) + " gain "
                + (ev->gain_str ? ev->gain_str : "auto"));
    }
};

// The destructor closes the device before the members are destroyed. That order matters: the
// peer's destructor joins a thread that ends only when the client has gone. Tests that close the
// device themselves set the pointer to null so it is not closed twice.
struct RtlTcpSource : ::testing::Test {
    tcp_peer peer;
    consumer c;

    // The peer's chunks must be set before this call, since serving starts here.
    void open_peer()
    {
        peer.start();
        std::string query = "rtl_tcp:127.0.0.1:" + std::to_string(peer.port);
        ASSERT_EQ(sdr_open(&c.dev, query.c_str(), 0), 0);
    }
    // Blocks until the loop ends: the tests expect 0 after a requested stop and a negative value
    // when the stream is lost.
    int run() { return sdr_start(c.dev, consumer::callback, &c, 4, BLOCK); }
    ~RtlTcpSource() override { sdr_close(c.dev); }
};

// Four settings changed during block 1 must give a single change event before block 2. Its flags
// value 30 has four bits set (2 + 4 + 8 + 16). The gain takes two commands, "3 1" for manual mode
// and "4 207" for 20.7 dB in tenths.
TEST_F(RtlTcpSource, ChangesFromInsideTheCallbackAreAppliedBetweenBlocksAndAnnouncedOnce)
{
    // The peer stays silent after these three blocks, so the stop in block 3 is what ends the
    // loop.
    peer.chunks = {filled(BLOCK, 1), filled(BLOCK, 2), filled(BLOCK, 3)};
    open_peer();
    c.on_samples = [](consumer *c) {
        if (c->blocks == 1) {
            // recorded only: the block being processed was received at the old settings
            EXPECT_EQ(sdr_set_center_freq(c->dev, 868300000, 0), 0);
            EXPECT_EQ(sdr_set_tuner_gain(c->dev, "20.7", 0), 0);
            EXPECT_EQ(sdr_set_freq_correction(c->dev, -3, 0), 0);
            EXPECT_EQ(sdr_set_sample_rate(c->dev, 1000000, 0), 0);
        }
        else if (c->blocks == 3) {
            sdr_stop(c->dev);
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(c.events, (std::vector<std::string>{
                                "samples 1 x4096",
                                "change 30 rate 1000000 ppm -3 freq 868300000 gain 20.7",
                                "samples 2 x4096",
                                "samples 3 x4096",
                        }));
    EXPECT_EQ(sdr_get_center_freq(c.dev), 868300000u);
    EXPECT_EQ(sdr_get_sample_rate(c.dev), 1000000u);
    // Closing lets the peer's thread finish, which commands() waits for.
    sdr_close(c.dev);
    c.dev = nullptr;
    // applied in the order rate, correction, frequency, gain
    EXPECT_EQ(peer.commands(), (std::vector<std::string>{"2 1000000", "5 -3", "1 868300000", "3 1", "4 207"}));
}

// A gain may come from a control client: any text must give a gain the
// tuner can be told, never an out-of-range conversion.
TEST_F(RtlTcpSource, GainTextsOutOfAnyRangeAreClampedOrAutomatic)
{
    open_peer();
    for (const char *gain : {"1e308", "-99999999999", "nan", "inf", "abc", "28.7"}) {
        EXPECT_EQ(sdr_set_tuner_gain(c.dev, gain, 0), 0) << gain;
    }
    sdr_close(c.dev);
    c.dev = nullptr;
    // In input order: 1e308 is clamped to 10000 tenths and -99999999999 to -10000, both as manual
    // gains; nan, inf and abc fall back to automatic, "3 0"; 28.7 is sent as 287, not snapped to a
    // table entry.
    EXPECT_EQ(peer.commands(), (std::vector<std::string>{"3 1", "4 10000", "3 1", "4 -10000", "3 0", "3 0", "3 0",
                                       "3 1", "4 287"}));
}

TEST_F(RtlTcpSource, SampleRateZeroIsRefused)
{
    open_peer();
    testing::internal::CaptureStderr();
    EXPECT_EQ(sdr_set_sample_rate(c.dev, 0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sdr_set_sample_rate: Sample rate 0 ignored.\n");
    // The refused value leaves the stored rate as it was, which is still 0 on a newly opened
    // device.
    EXPECT_EQ(sdr_get_sample_rate(c.dev), 0u);
    sdr_close(c.dev);
    c.dev = nullptr;
    // Holds only because opening the device sends no command of its own; the command lists in the
    // other tests rely on that too.
    EXPECT_TRUE(peer.commands().empty());
}

// The stream carries 4096 + 2048 bytes. The second half-filled block must still reach the
// callback, with its real length of 2048, before the loop reports the failure.
TEST_F(RtlTcpSource, LostConnectionDeliversThePartialBlockThenFails)
{
    peer.chunks = {filled(BLOCK, 1), filled(BLOCK / 2, 2)};
    peer.close_after_chunks = true;
    open_peer();
    testing::internal::CaptureStderr();
    EXPECT_LT(run(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "rtl_tcp: socket error 0 (connection closed by peer).\n");
    EXPECT_EQ(c.events, (std::vector<std::string>{"samples 1 x4096", "samples 2 x2048"}));
}

TEST_F(RtlTcpSource, StopFromAnotherThreadEndsTheLoopWhileTheServerIsSilent)
{
    open_peer();
    auto started = std::chrono::steady_clock::now();
    std::thread stopper([this] {
        // The delay gives the loop time to start and wait in its receive; an earlier stop is a
        // case of its own, tested below.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sdr_stop(c.dev);
    });
    EXPECT_EQ(run(), 0);
    // Joined before the fixture closes the device that the stopper thread uses.
    stopper.join();
    // the receive looks at the stop request once a second
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_TRUE(c.events.empty());
}

TEST_F(RtlTcpSource, AStopBeforeTheStartEndsTheNextLoopAtOnce)
{
    // a signal during set-up stops the receiver before its loop has begun
    peer.chunks = {filled(BLOCK, 1)};
    peer.close_after_chunks = true;
    open_peer();
    // The block is already on its way, so the empty event list shows that the stop wins over data
    // that could be read.
    sdr_stop(c.dev);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(c.events.empty());

    // that stop is used up: the next loop runs until the stream ends
    testing::internal::CaptureStderr();
    // Same device and connection: the block left unread by the first run is delivered now, then
    // the end of the stream makes the result negative.
    EXPECT_LT(run(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.events, std::vector<std::string>{"samples 1 x4096"});
}

// Whether a gain is automatic is decided before it is turned into tenths: 0.05 dB is half a tenth
// and is sent as 0, yet in manual mode. A negative gain is manual as well, -1 dB becoming -10.
TEST_F(RtlTcpSource, OnlyAGainOfZeroIsAutomatic)
{
    open_peer();
    for (const char *gain : {static_cast<const char *>(nullptr), "", "0", "0.0", "0.05", "28.7", "-1"}) {
        SCOPED_TRACE(gain ? gain : "null");
        EXPECT_EQ(sdr_set_tuner_gain(c.dev, gain, 0), 0);
    }
    sdr_close(c.dev);
    c.dev = nullptr;
    // four times automatic; 0.05 dB is a manual gain of 0 tenths
    EXPECT_EQ(peer.commands(), (std::vector<std::string>{"3 0", "3 0", "3 0", "3 0", "3 1", "4 0", "3 1", "4 287",
                                       "3 1", "4 -10"}));
}

TEST(SdrOpen, QueriesOfOtherDriversAreRefused)
{
    for (const char *query : {"", "driver=soapy"}) {
        SCOPED_TRACE(query);
        sdr_dev *dev = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sdr_open(&dev, query, 0), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "sdr_open: No input driver for SoapySDR compiled in.\n");
        // A refused open leaves the pointer null, so there is no device to close.
        EXPECT_EQ(dev, nullptr);
    }
}

// At namespace scope so that the callback, which captures nothing, can reach it; atomic because
// the callback may run on a thread other than the test's.
std::atomic<int> stalls{0};

TEST(Watchdog, FiresOnceWhenNotRearmedAndNeverWhenDisarmed)
{
    alarm_enable([] { stalls++; });
    win_alarm(1);
    // Disarms before the first tick; the wait that follows is longer than one second, so a tick
    // that ignored this would be counted.
    win_alarm(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(stalls.load(), 0);

    win_alarm(1); // the next tick, at most a second away, takes it to 0
    // Polls for up to 5 seconds (500 times 10 ms), ending as soon as the callback has run, so a
    // slow machine does not fail the test.
    for (int i = 0; i < 500 && stalls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stalls.load(), 1);
    // One more tick must pass without a second call, since nothing has armed the alarm again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(stalls.load(), 1);

    alarm_shutdown();
    win_alarm(1); // without a live run the watchdog does nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(stalls.load(), 1);
}

// Gives each test a fresh configuration whose output goes to `capture`, so reported events can be
// compared as lines of text. The output list holds a pointer into this fixture, which is why it
// has to be emptied before the configuration is freed.
struct LiveConfig : ::testing::Test {
    r_config *cfg = r_create_cfg();
    capture_output capture = {};
    LiveConfig()
    {
        capture.output.output_print = capture_print;
        capture.output.log_level = 8;
        list_push(&cfg->output_list, &capture.output);
        // Keeps the time out of the captured lines, so they can be compared exactly.
        cfg->report_time = REPORT_TIME_OFF;
    }
    ~LiveConfig() override
    {
        // The null argument means no element is freed: the output is a member of the fixture, not
        // a heap object.
        list_clear(&cfg->output_list, nullptr);
        r_free_cfg(cfg);
        // r_free_cfg releases what the configuration holds, not the structure itself.
        free(cfg);
    }
    // `freqs` must not be empty, as its first entry becomes the current frequency. `hops` may be
    // shorter. Neither is checked against the size of the arrays copied into.
    void set_frequencies(std::vector<uint32_t> freqs, std::vector<int> hops)
    {
        cfg->frequencies = static_cast<int>(freqs.size());
        std::copy(freqs.begin(), freqs.end(), cfg->freq_list);
        cfg->hop_times = static_cast<int>(hops.size());
        std::copy(hops.begin(), hops.end(), cfg->hop_intervals);
        cfg->center_frequency = freqs[0];
    }
};

// With intervals 10 and 20, the first frequency lasts until 10 s and the second until 30 s. The
// third has no interval of its own and takes the last one, until 50 s. The list then wraps, and
// the first frequency gets its 10 s again, until 60 s. `tuned_at` is set once here, so the rules
// themselves must move it at each hop.
TEST_F(LiveConfig, EachFrequencyHoldsItsIntervalAndLaterOnesTheLast)
{
    set_frequencies({433920000, 868300000, 915000000}, {10, 20});
    cfg->tuned_at = 1000;
    std::vector<std::string> hops;
    for (time_t t = 1000; t <= 1060; ++t) {
        int before = cfg->freq_index;
        apply_time_rules(cfg, t);
        if (cfg->freq_index != before) {
            hops.push_back(std::to_string(t - 1000) + "s -> " + std::to_string(cfg->center_frequency));
        }
    }
    EXPECT_EQ(hops, (std::vector<std::string>{"10s -> 868300000", "30s -> 915000000", "50s -> 433920000", "60s -> 868300000"}));
}

TEST_F(LiveConfig, TimeLimitStopsAndAStopIsNeverPreemptedByAHop)
{
    set_frequencies({433920000, 868300000}, {5});
    cfg->tuned_at = 1000;
    cfg->duration = 5;
    cfg->run_deadline = 1005;
    // One second early: neither the time limit nor the 5 second hop is due.
    apply_time_rules(cfg, 1004);
    EXPECT_FALSE(cfg->stop_requested);
    testing::internal::CaptureStderr();
    apply_time_rules(cfg, 1005); // the hop is due in the same second
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input: Time expired, exiting!\n");
    EXPECT_TRUE(cfg->stop_requested);
    // Still on the first frequency: the stop was handled and the hop due at 1005 was dropped.
    EXPECT_EQ(cfg->freq_index, 0);
}

// The clock advances a second at a time from 1000 to 1016. Each report moves the next one on by 5
// seconds, so three reports leave `next_stats_at` at 1020.
TEST_F(LiveConfig, StatisticsComeOncePerInterval)
{
    cfg->report_stats = 1;
    cfg->stats_interval = 5;
    cfg->next_stats_at = 1005;
    std::vector<time_t> reports;
    for (time_t t = 1000; t <= 1016; ++t) {
        size_t before = capture.lines.size();
        apply_time_rules(cfg, t);
        if (capture.lines.size() != before) {
            reports.push_back(t);
        }
    }
    EXPECT_EQ(reports, (std::vector<time_t>{1005, 1010, 1015}));
    EXPECT_EQ(cfg->next_stats_at, 1020);
}

TEST_F(LiveConfig, ReceiverEventsUpdateTheConfigurationAndAreReported)
{
    set_frequencies({433920000, 868300000}, {600});
    cfg->samp_rate = 250000;
    sdr_event ev = {};
    // Four flags in one event must give one output line with all four fields, not four lines.
    ev.ev = SDR_EVENT_RATE | SDR_EVENT_PPM | SDR_EVENT_FREQUENCY | SDR_EVENT_GAIN;
    ev.sample_rate = 1000000;
    ev.freq_correction = -3;
    ev.center_frequency = 868300000;
    ev.gain_str = "20.7";
    sdr_handler(&ev, cfg);
    EXPECT_EQ(cfg->samp_rate, 1000000u);
    EXPECT_EQ(cfg->ppm_error, -3);
    EXPECT_EQ(cfg->center_frequency, 868300000u);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], R"({"sample_rate":1000000,"freq_correction":-3,"center_frequency":868300000,)"
                                R"("frequencies":[433920000,868300000],"hop_times":[600],"gain":"20.7"})");

    // a rate of 0 would divide every sample count and time by zero
    capture.lines.clear();
    ev.ev = SDR_EVENT_RATE;
    ev.sample_rate = 0;
    testing::internal::CaptureStderr();
    sdr_handler(&ev, cfg);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg->samp_rate, 1000000u);
    // A refused rate is not reported either; no line may be written for it.
    EXPECT_EQ(capture.lines, std::vector<std::string>{});
}

TEST_F(LiveConfig, ConsoleEventsSetTheirFlags)
{
    // console_handler takes only the event number, so the configuration it changes has to be
    // installed first.
    compat_signal_install(cfg);
    struct {
        int event;
        const char *text;
        int stop, hop, status;
    } rows[] = {
            {CONSOLE_BREAK, "CTRL-BREAK detected, hopping to next frequency (-f). Use CTRL-C to quit.\n", 0, 1, 0},
            {CONSOLE_INTERRUPT, "Signal caught, exiting!\n", 1, 0, 0},
            {CONSOLE_STALL, "Async read stalled, exiting!\n", 1, 0, 3},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.event);
        // Cleared for each row, or a flag set by an earlier event would hide or spoil the result
        // of the next.
        cfg->stop_requested = 0;
        cfg->hop_pending = 0;
        cfg->exit_status = 0;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(console_handler(row.event));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.text);
        EXPECT_EQ(cfg->stop_requested, row.stop);
        EXPECT_EQ(cfg->hop_pending, row.hop);
        EXPECT_EQ(cfg->exit_status, row.status);
    }
    // An event number the handler does not deal with is answered with false.
    EXPECT_FALSE(console_handler(2));

    // the signals that carry the events on this system
    cfg->stop_requested = 0;
    cfg->hop_pending = 0;
    testing::internal::CaptureStderr();
    // raise returns only after the handler has run in this thread, so the flags can be checked at
    // once.
    raise(SIGUSR1);
    EXPECT_EQ(cfg->hop_pending, 1);
    EXPECT_EQ(cfg->stop_requested, 0);
    raise(SIGTERM);
    EXPECT_EQ(cfg->stop_requested, 1);
    testing::internal::GetCapturedStderr();
    // Has to happen before the fixture frees the configuration, which the signal handlers write
    // to.
    compat_signal_restore();
}
} // namespace
