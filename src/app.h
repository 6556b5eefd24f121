// Program entry: option passes, derived settings, output and decoder setup,
// and the three run modes (test data, file input, live reception).
#pragma once

#include "r_api.h"

// The process' one configuration; the signal and watchdog handlers reach it here.
extern r_config g_cfg;

int ismwave_main(int argc, char **argv);

// Applies one option letter with its argument (which may be absent).
void parse_conf_option(r_config *cfg, int opt, char *arg);
// Reads a configuration file and applies its options in order.
void parse_conf_file(r_config *cfg, const char *path);

[[noreturn]] void usage(int exit_code);
[[noreturn]] void help_protocols(r_decoder *devices, unsigned num_devices, int exit_code);

// The exit status of a run: min(|status|, 255), and never 0 for a failure.
int exit_status_of(int status);
