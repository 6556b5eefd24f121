// Logging entry point: a fixed "src: msg" line on the error stream until a
// handler is installed, then whatever the handler makes of it.
#include "logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// While this is null, print_log writes the plain line itself; installing nullptr brings that back.
r_logger_handler log_handler_fn = nullptr;
void *log_handler_user = nullptr;

// "/abs/path/src/devices/foo.cpp" -> "src/devices/foo"
void print_source_location(FILE *out, const char *file, int line)
{
    const char *rel = file;
    // The last "src/" wins, so "/usr/src/app/src/list.cpp" gives "src/list.cpp"; without a match
    // the whole path stays.
    for (const char *p = file; (p = strstr(p, "src/")) != nullptr; ++p) {
        rel = p;
    }
    // Searching from rel ignores dots in the directories before it; "src/list.cpp" gives a length
    // of 8.
    const char *dot = strrchr(rel, '.');
    int len = dot ? static_cast<int>(dot - rel) : static_cast<int>(strlen(rel));
    fprintf(out, "%.*s:%d\n", len, rel, line);
}

void print_low_memory(const char *severity, const char *call, const char *func, const char *file, int line)
{
    fprintf(stderr, "%s: low memory? %s failed in %s() from ", severity, call, func);
    print_source_location(stderr, file, line);
}
} // namespace

// Only the pointer is stored, so userdata must stay valid while the handler is installed.
void r_logger_set_log_handler(r_logger_handler handler, void *userdata)
{
    log_handler_fn = handler;
    log_handler_user = userdata;
}

void print_log(log_level level, const char *src, const char *msg)
{
    if (log_handler_fn) {
        log_handler_fn(level, src, msg, log_handler_user);
        return;
    }
    // The level is not shown here; only a handler receives it.
    fprintf(stderr, "%s: %s\n", src, msg);
}

void print_logf(log_level level, const char *src, const char *fmt, ...)
{
    char msg[256]; // longer messages are cut at 255 characters
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    // msg lives on this stack frame, so a handler must copy text it wants to keep.
    print_log(level, src, msg);
}

void low_memory_warning(const char *call, const char *func, const char *file, int line)
{
    print_low_memory("WARNING", call, func, file, line);
}

void low_memory_fatal(const char *call, const char *func, const char *file, int line)
{
    print_low_memory("FATAL", call, func, file, line);
    // Callers such as list_ensure_size use their pointer unchecked afterwards, so this must not
    // return.
    exit(1);
}
