// One logging entry point with a swappable handler. Before the outputs exist
// messages go to the error stream as "src: msg"; afterwards the handler turns
// them into records for the outputs.
#pragma once

// Never include <syslog.h> next to this header: it defines the same names.
enum log_level {
    LOG_FATAL = 1,
    LOG_CRITICAL = 2,
    LOG_ERROR = 3,
    LOG_WARNING = 4,
    LOG_NOTICE = 5,
    LOG_INFO = 6,
    LOG_DEBUG = 7,
    LOG_TRACE = 8,
};

using r_logger_handler = void (*)(log_level level, const char *src, const char *msg, void *userdata);

void r_logger_set_log_handler(r_logger_handler handler, void *userdata);
void print_log(log_level level, const char *src, const char *msg);
void print_logf(log_level level, const char *src, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Resource failures bypass the logger: one line on the error stream,
// "WARNING: low memory? <call> failed in <func>() from src/<unit>:<line>".
// `file` is __FILE__; it is shortened to the path below the project without
// its extension.
void low_memory_warning(const char *call, const char *func, const char *file, int line);
// The same line starting "FATAL: low memory?", then exit status 1.
[[noreturn]] void low_memory_fatal(const char *call, const char *func, const char *file, int line);

#define WARN_CALLOC(func) low_memory_warning("calloc()", func, __FILE__, __LINE__)
#define WARN_MALLOC(func) low_memory_warning("malloc()", func, __FILE__, __LINE__)
#define WARN_REALLOC(func) low_memory_warning("realloc()", func, __FILE__, __LINE__)
#define WARN_STRDUP(func) low_memory_warning("strdup()", func, __FILE__, __LINE__)
#define FATAL_CALLOC(func) low_memory_fatal("calloc()", func, __FILE__, __LINE__)
#define FATAL_MALLOC(func) low_memory_fatal("malloc()", func, __FILE__, __LINE__)
#define FATAL_REALLOC(func) low_memory_fatal("realloc()", func, __FILE__, __LINE__)
#define FATAL_STRDUP(func) low_memory_fatal("strdup()", func, __FILE__, __LINE__)
