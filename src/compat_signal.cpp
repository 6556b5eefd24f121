// Signal handlers run in the middle of anything, so they use write(2) for
// their text and touch nothing but lock-free flags and sdr_stop.
#include "compat_signal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "sdr.h"

namespace {
std::atomic<r_config *> console_cfg{nullptr};

template <size_t N>
void write_text(const char (&text)[N])
{
    ssize_t written = write(STDERR_FILENO, text, N - 1);
    (void)written; // nothing can be done about a lost message here
}

void sighandler(int sig)
{
    int saved_errno = errno;
    console_handler(sig == SIGUSR1 ? CONSOLE_BREAK : CONSOLE_INTERRUPT);
    errno = saved_errno;
}

void set_disposition(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGUSR1);
    // waits that must notice a stop (the receiver's poll) see EINTR anyway;
    // everything else simply carries on
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}
} // namespace

bool console_handler(int event)
{
    r_config *cfg = console_cfg.load();
    switch (event) {
    case CONSOLE_INTERRUPT:
        write_text("Signal caught, exiting!\n");
        if (cfg) {
            cfg->stop_requested = 1;
            sdr_stop(cfg->dev);
        }
        return true;
    case CONSOLE_BREAK:
        write_text("CTRL-BREAK detected, hopping to next frequency (-f). Use CTRL-C to quit.\n");
        if (cfg) {
            cfg->hop_pending = 1;
        }
        return true;
    case CONSOLE_STALL:
        write_text("Async read stalled, exiting!\n");
        if (cfg) {
            cfg->exit_status = 3;
            cfg->stop_requested = 1;
            sdr_stop(cfg->dev);
        }
        return true;
    default:
        return false;
    }
}

void compat_signal_install(r_config *cfg)
{
    console_cfg.store(cfg);
    signal(SIGPIPE, SIG_IGN);
    set_disposition(SIGINT, sighandler);
    set_disposition(SIGTERM, sighandler);
    set_disposition(SIGUSR1, sighandler);
}

void compat_signal_restore()
{
    set_disposition(SIGINT, SIG_DFL);
    set_disposition(SIGTERM, SIG_DFL);
    set_disposition(SIGUSR1, SIG_DFL);
    console_cfg.store(nullptr);
}
