// For the network modules only: the event loop of the manager and the hooks
// through which a client that is not driven by the event loop itself (the
// MQTT library works on its own socket) takes part in every poll and in the
// drain at the end of a run. Includes the event loop's headers: keep it out
// of every file that is not a network module.
#pragma once

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#include <boost/asio/io_context.hpp>

#include "net_mgr.h"

struct net_client_hooks {
    // Does the client's ready work without waiting; returns how much it did
    // (0 when nothing was ready). Null for a client that lives on the event
    // loop and only reports whether it is busy.
    int (*poll)(void *ctx);
    // Whether the client still holds data that it has not delivered.
    bool (*busy)(void *ctx);
    void *ctx;
};

boost::asio::io_context &net_mgr_io(net_mgr *mgr);

// A client registers once and unregisters before it is released.
void net_mgr_add_client(net_mgr *mgr, net_client_hooks hooks);
void net_mgr_remove_client(net_mgr *mgr, void *ctx);
