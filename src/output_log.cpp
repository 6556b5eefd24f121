// Log output: writes log records ("src", "lvl", "msg") as "src: msg" lines
// followed by their other fields, and ignores every other record.
#include "output_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "logger.h"

namespace {
// The low-memory diagnostic names a fixed line: users and scripts match the
// text, so it must not move when this file is edited.
constexpr int LINE_LOG_CALLOC = 149;

// output has to stay the first member: log_file() casts a data_output pointer back to this struct,
// and the free handler passes that same pointer to free().
struct data_output_log {
    data_output output;
    FILE *file;
};

FILE *log_file(data_output *output)
{
    return reinterpret_cast<data_output_log *>(output)->file;
}

// Writes a nested record as "{key: value, key: value}"; an empty one gives "{}". The record's own
// format hints are not used, as print_value gets a null format.
void print_log_data(data_output *output, data_record *data, const char *)
{
    FILE *file = log_file(output);
    fputc('{', file);
    for (data_record *d = data; d; d = d->next) {
        if (d != data) {
            fputs(", ", file);
        }
        // Keys go through the string callback as well, so control characters in them are escaped
        // like those in values.
        output->print_string(output, d->key, nullptr);
        fputs(": ", file);
        print_value(output, d->type, d->value, nullptr);
    }
    fputc('}', file);
}

void print_log_array(data_output *output, struct data_array *array, const char *format)
{
    FILE *file = log_file(output);
    fputc('[', file);
    for (int i = 0; i < array->count; ++i) {
        if (i) {
            fputs(", ", file);
        }
        print_array_value(output, array, format, i);
    }
    fputc(']', file);
}

// Writes the text without quotes; a null or empty string writes nothing.
void print_log_string(data_output *output, const char *str, const char *)
{
    FILE *file = log_file(output);
    for (; str && *str; ++str) {
        // a raw control character could drive the console or split the line
        if (data_char_is_control(*str)) {
            // The cast keeps the escape at two digits: where char is signed, byte 0x9b would
            // otherwise widen to a negative int and print as \xffffff9b.
            fprintf(file, "\\x%02x", static_cast<unsigned char>(*str));
        }
        else {
            fputc(*str, file);
        }
    }
}

void print_log_double(data_output *output, double data, const char *)
{
    fprintf(log_file(output), "%.3f", data);
}

void print_log_int(data_output *output, int data, const char *)
{
    fprintf(log_file(output), "%d", data);
}

// Keys left out of the trailing fields: src and msg already form the start of the line, while lvl,
// time and num_rows are not printed at all.
bool is_log_meta_key(const char *key)
{
    for (const char *skip : {"time", "src", "lvl", "msg", "num_rows"}) {
        if (strcmp(key, skip) == 0) {
            return true;
        }
    }
    return false;
}

void data_output_log_print(data_output *output, data_record *data)
{
    FILE *file = log_file(output);
    if (!file) {
        return;
    }
    // If a key occurs twice, the last one wins; the loop further down skips the earlier ones too,
    // since it matches by name.
    data_record *src = nullptr, *lvl = nullptr, *msg = nullptr;
    for (data_record *d = data; d; d = d->next) {
        if (strcmp(d->key, "src") == 0) {
            src = d;
        }
        else if (strcmp(d->key, "lvl") == 0) {
            lvl = d;
        }
        else if (strcmp(d->key, "msg") == 0) {
            msg = d;
        }
    }
    // Checked before the first write, so an ignored record leaves no partial line.
    if (!src || !lvl || !msg) {
        return; // not a log record
    }
    // Cleared so that an error left by earlier code is not mistaken for one from the writes below.
    errno = 0;
    print_value(output, src->type, src->value, nullptr);
    fputs(": ", file);
    print_value(output, msg->type, msg->value, nullptr);
    // With src "MQTT", msg "Connected" and an integer field retries of 3, the line reads "MQTT:
    // Connected retries 3".
    for (data_record *d = data; d; d = d->next) {
        if (is_log_meta_key(d->key)) {
            continue;
        }
        fputc(' ', file);
        print_log_string(output, d->key, nullptr);
        fputc(' ', file);
        print_value(output, d->type, d->value, nullptr);
    }
    fputc('\n', file);
    data_output_check_stream(output, file);
}

// Releases only the struct; the stream is not closed and stays with whoever opened it.
void data_output_log_free(data_output *output)
{
    free(output);
}
} // namespace

// Returns null when memory runs out, after a warning. A null file selects stderr.
data_output *data_output_log_create(int log_level, FILE *file)
{
    auto *log = static_cast<data_output_log *>(calloc(1, sizeof(data_output_log)));
    if (!log) {
        low_memory_warning("calloc()", "data_output_log_create", __FILE__, LINE_LOG_CALLOC);
        return nullptr;
    }
    log->output.print_data = print_log_data;
    log->output.print_array = print_log_array;
    log->output.print_string = print_log_string;
    log->output.print_double = print_log_double;
    log->output.print_int = print_log_int;
    log->output.output_print = data_output_log_print;
    log->output.output_free = data_output_log_free;
    log->output.log_level = log_level;
    log->file = file ? file : stderr;
    return &log->output;
}
