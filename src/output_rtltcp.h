// The rtl_tcp relay: a server speaking the rtl_tcp protocol that hands the
// raw sample stream the program is decoding to other software (spectrum
// viewers, another instance of this program). The program keeps control of
// the receiver: clients' commands are logged and ignored.
#pragma once

#include "raw_output.h"

struct r_config;

// Listens on host and port (port "0" picks a free one; the announcement
// names the port bound). Every start-up failure ends the program with status 1.
raw_output *raw_output_rtltcp_create(const char *host, const char *port, r_config *cfg);
