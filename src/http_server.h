// HTTP server: every record as compact JSON to the live clients (WebSocket,
// the chunked "/events" and the plain "/stream"), a history of the newest
// messages replayed to each new WebSocket client, the built-in browser
// interface on "/", and the control commands (JSON-RPC on "/jsonrpc", query
// strings on "/cmd", JSON objects over the WebSocket) that read and change
// the settings of the running receiver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data.h"

struct net_mgr;
struct r_config;

struct http_server_options {
    // Address of an external browser interface: "/ui" redirects there (with
    // "#<host>" appended) and pages of its origin may send commands. Empty:
    // "/ui" is an unknown path.
    std::string ui_url;
    // More origins ("http://name:port") whose pages may send commands, for a
    // server reached under a name other than its address or this computer's.
    std::vector<std::string> origins;
    // Peers other than this computer may change settings too; without it
    // they may only read.
    bool remote_control = false;
    // A connection that sends no complete request for this long is closed.
    int idle_timeout_s = 60;
    // A stream client that got nothing for this long gets a blank line.
    int keepalive_s = 60;
    // A live client with more than this waiting to be sent is dropped.
    size_t client_output_max = 1024 * 1024;
};

// Listens on host and port; failure to listen ends the program (status 1).
data_output *data_output_http_create(net_mgr *mgr, const char *host, const char *port, r_config *cfg,
        http_server_options const &options = {});

// Bytes accepted for the live clients and not yet sent, over all of them.
size_t http_server_queued_bytes(data_output *output);

// The receiver settings as sent to each new WebSocket client.
data_record *meta_data(r_config *cfg);

// The command formats without their transport: each returns the answer to
// one request. `may_change` says whether the peer may run the commands that
// change settings (the others answer "Forbidden" then).
std::string http_rpc_jsonrpc(r_config *cfg, std::string_view body, bool may_change);
// `vars`: the query string of a GET request or the form body of any other.
std::string http_rpc_cmd(r_config *cfg, std::string_view vars, bool may_change);
// The answer to one WebSocket text frame.
std::string http_rpc_ws(r_config *cfg, std::string_view frame, bool may_change);

// The URL-decoded value of the form variable `name` (compared without regard
// to case) in a query string or form body; false, with `value` empty, when
// it is not there. A value longer than 99 characters reads as empty.
bool http_get_var(std::string_view vars, const char *name, std::string &value);

// Whether a peer address ("127.0.0.1", "::1", "::ffff:127.0.0.1", ...) is
// this computer's loopback.
bool http_peer_is_loopback(const char *address);

// The built-in browser interface, one self-contained page.
extern const std::string_view http_ui_page;
