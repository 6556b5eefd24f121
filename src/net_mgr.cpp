// The network event manager: one event loop, polled without waiting, plus
// the clients that bring their own sockets and are polled alongside it.
#include "net_client.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "logger.h"

namespace {
// A poll runs at most this many rounds, so that a busy peer cannot keep the
// processing thread from the next block.
constexpr int POLL_ROUNDS = 16;
} // namespace

struct net_mgr {
    boost::asio::io_context io{1}; // one thread: no locking inside the loop
    std::vector<net_client_hooks> clients;
};

net_mgr *net_mgr_create()
{
    net_mgr *mgr = new (std::nothrow) net_mgr;
    if (!mgr) {
        WARN_CALLOC("net_mgr_create");
    }
    return mgr;
}

void net_mgr_free(net_mgr *mgr)
{
    delete mgr;
}

boost::asio::io_context &net_mgr_io(net_mgr *mgr)
{
    return mgr->io;
}

void net_mgr_add_client(net_mgr *mgr, net_client_hooks hooks)
{
    mgr->clients.push_back(hooks);
}

void net_mgr_remove_client(net_mgr *mgr, void *ctx)
{
    std::erase_if(mgr->clients, [ctx](net_client_hooks const &h) { return h.ctx == ctx; });
}

int net_mgr_poll(net_mgr *mgr)
{
    if (!mgr) {
        return 0;
    }
    int total = 0;
    for (int round = 0; round < POLL_ROUNDS; ++round) {
        // a loop that ran out of work stops and must be restarted to take new work
        if (mgr->io.stopped()) {
            mgr->io.restart();
        }
        int done = static_cast<int>(mgr->io.poll());
        // by index: a hook may register or remove clients
        for (size_t i = 0; i < mgr->clients.size(); ++i) {
            if (mgr->clients[i].poll) {
                done += mgr->clients[i].poll(mgr->clients[i].ctx);
            }
        }
        total += done;
        if (!done) {
            break;
        }
    }
    return total;
}

namespace {
bool any_client_busy(net_mgr *mgr)
{
    return std::any_of(mgr->clients.begin(), mgr->clients.end(),
            [](net_client_hooks const &h) { return h.busy && h.busy(h.ctx); });
}
} // namespace

void net_mgr_drain(net_mgr *mgr, int timeout_ms)
{
    if (!mgr) {
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (any_client_busy(mgr) && std::chrono::steady_clock::now() < deadline) {
        if (!net_mgr_poll(mgr)) {
            // nothing was ready: wait a little for the peers instead of spinning
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (any_client_busy(mgr)) {
        // the run ends without them: say so rather than drop them unseen
        print_logf(LOG_WARNING, "Network", "Records a peer had not taken %d ms after the end are not sent", timeout_ms);
    }
}
