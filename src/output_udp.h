// Syslog output: every record as an RFC 5424 message over UDP, the record
// as compact JSON in the message part.
#pragma once

#include "data.h"

struct net_mgr;

data_output *data_output_syslog_create(net_mgr *mgr, int log_level, const char *host, const char *port);
