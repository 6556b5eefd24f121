// Records broadcast by the HTTP server to connected WebSocket clients on
// loopback. The clients read in a thread of their own, as browsers would on
// other cores; the processing thread prints each record and polls the event
// loop, as it does between blocks. Reported: records per second until every
// client has every record, and the processing thread's time per record
// (rendering, queueing for each client, the writes of the poll).
#include <benchmark/benchmark.h>

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data.h"
#include "http_server.h"
#include "logger.h"
#include "net_mgr.h"
#include "peer_process.h"
#include "r_api.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr int RECORDS = 10000;

void quiet_log(log_level, const char *, const char *, void *) {}

// The clients, all on one event loop in one thread; each counts the device
// records it receives.
struct clients {
    asio::io_context io;
    struct client {
        explicit client(asio::io_context &io) : ws(io) {}
        websocket::stream<tcp::socket> ws;
        beast::flat_buffer buf;
    };
    std::vector<std::unique_ptr<client>> list;
    std::atomic<long> records{0};
    std::atomic<int> connected{0};
    std::thread thread;

    void read(client *c)
    {
        c->ws.async_read(c->buf, [this, c](beast::error_code ec, size_t) {
            if (ec) {
                return;
            }
            auto data = c->buf.cdata();
            if (data.size() > 9 && std::string_view(static_cast<const char *>(data.data()), 9) == "{\"model\":") {
                ++records;
            }
            c->buf.consume(c->buf.size());
            read(c);
        });
    }

    void start(int count, int port)
    {
        thread = std::thread([this, count, port] {
            tcp::resolver resolver(io);
            auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
            for (int i = 0; i < count; ++i) {
                auto c = std::make_unique<client>(io);
                asio::connect(c->ws.next_layer(), endpoints);
                c->ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
                read(c.get());
                list.push_back(std::move(c));
                ++connected;
            }
            io.run();
        });
    }

    void stop()
    {
        io.stop();
        thread.join();
    }
};

void BM_HttpBroadcast(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    r_logger_set_log_handler(quiet_log, nullptr);
    r_config *cfg = r_create_cfg();
    int port = peers::free_port();
    data_output *out = data_output_http_create(get_mgr(cfg), "127.0.0.1", std::to_string(port).c_str(), cfg);
    list_push(&cfg->output_list, out);

    clients cl;
    cl.start(count, port);
    while (cl.connected < count) {
        net_mgr_poll(cfg->mgr);
    }
    // the settings each new client made the server send have gone out
    while (http_server_queued_bytes(out)) {
        net_mgr_poll(cfg->mgr);
    }

    data_record *record = data_make("model", "", VT_STRING, "Acurite-Tower", "id", "", VT_INT, 4660,
            "channel", "", VT_STRING, "A", "battery_ok", "", VT_INT, 1, "temperature_C", "", VT_DOUBLE, 21.5,
            "humidity", "", VT_INT, 45, "mic", "", VT_STRING, "CHECKSUM", nullptr);
    double loop_seconds = 0;
    long expected = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double in_loop = 0;
        for (int i = 0; i < RECORDS; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            data_output_print(out, record);
            net_mgr_poll(cfg->mgr);
            in_loop += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        expected += static_cast<long>(RECORDS) * count;
        // until every client has every record
        while (cl.records < expected || http_server_queued_bytes(out)) {
            auto t0 = std::chrono::steady_clock::now();
            net_mgr_poll(cfg->mgr);
            in_loop += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        loop_seconds += in_loop;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    data_free(record);
    state.SetItemsProcessed(state.iterations() * RECORDS);
    state.counters["loop_us_per_record"] = benchmark::Counter(
            loop_seconds * 1e6 / static_cast<double>(state.iterations() * RECORDS));
    state.counters["client_messages_per_s"] = benchmark::Counter(
            static_cast<double>(state.iterations() * RECORDS * count), benchmark::Counter::kIsRate);

    r_free_cfg(cfg);
    free(cfg);
    cl.stop();
    r_logger_set_log_handler(nullptr, nullptr);
}
BENCHMARK(BM_HttpBroadcast)->Arg(0)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
