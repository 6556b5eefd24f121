// Program entry: option passes, derived settings, output and decoder setup,
// and the three run modes (test data, file input, live reception).
#pragma once

#include "r_api.h"

// The process' one configuration; the signal and watchdog handlers reach it here.
extern r_config g_cfg;

int ismwave_main(int argc, char **argv);

// The exit status of a run: min(|status|, 255), and never 0 for a failure.
int exit_status_of(int status);
