// Console events of live reception, mapped onto POSIX signals: SIGINT and
// SIGTERM ask for a stop, SIGUSR1 for a hop to the next frequency, and the
// stall watchdog reports a receiver that stopped delivering. The handlers only
// write their fixed text, set the integer flags of the configuration and ask
// the receiver to stop; the processing thread acts on the flags per block.
#pragma once

#include "r_api.h"

enum console_event {
    CONSOLE_INTERRUPT = 0,
    CONSOLE_BREAK = 1,
    CONSOLE_STALL = 21,
};

// Applies one console event to the installed configuration. Async-signal-safe.
// Returns true for the three events above, false for any other.
bool console_handler(int event);

// Installs the signal handlers for `cfg` and ignores SIGPIPE process-wide,
// so a peer that goes away shows up as a failed send instead of ending the
// process.
void compat_signal_install(r_config *cfg);
// Puts the default dispositions back; no handler touches `cfg` afterwards.
void compat_signal_restore();
