// Option letters and configuration-file keywords, and the usage and help texts.
#pragma once

#include "confparse.h"
#include "r_api.h"

// Every option letter has a configuration-file keyword of the same meaning;
// the table ends with a null keyword.
extern const conf_keywords conf_keyword_table[];

// Applies one option letter with its argument (which may be absent).
void parse_conf_option(r_config *cfg, int opt, char *arg);
// Reads a configuration file and applies its options in order.
void parse_conf_file(r_config *cfg, const char *path);

[[noreturn]] void usage(int exit_code);
[[noreturn]] void help_protocols(r_decoder *devices, unsigned num_devices, int exit_code);
