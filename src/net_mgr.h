// The network event manager: owns the one event loop that every network
// output, tag client and server runs on. It never runs by itself: the
// processing thread polls it between blocks, so network handlers and the
// decoding never run at the same time and share the configuration unlocked.
#pragma once

struct net_mgr;

// Null when the event loop cannot be set up.
net_mgr *net_mgr_create();
void net_mgr_free(net_mgr *mgr);

// Runs what is ready without waiting: up to 16 rounds, stopping at the first
// round that did nothing. Returns the number of handlers run. A null manager
// does nothing.
int net_mgr_poll(net_mgr *mgr);

// Polls until no client holds unsent data or `timeout_ms` have passed, so
// that the last records of a run still leave before the outputs are released.
void net_mgr_drain(net_mgr *mgr, int timeout_ms);
