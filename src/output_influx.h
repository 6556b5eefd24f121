// InfluxDB output: every record as one line of the line protocol, posted in
// batches to an InfluxDB HTTP write endpoint; one request in flight while
// the next batch collects.
#pragma once

#include <string>

#include "data.h"

struct net_mgr;

// `param` is the whole -F argument ("influx[s]://host[:port]/path?query[,option...]").
// Configuration errors end the program with status 1.
data_output *data_output_influx_create(net_mgr *mgr, char *param);

// Appends the record's line (with its "\n") to `lines`. Returns false, with
// `lines` unchanged, for a record that has no field to write.
bool influx_format_line(data_record *data, const char *hostname, std::string &lines);

// The URL as it may be logged: user information and the values of the
// "p", "password" and "token" query parameters replaced by "***".
std::string influx_redact_url(const char *url);
