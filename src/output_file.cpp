// Stream outputs: JSON lines, the key-value console layout and CSV rows.
// None of them owns its stream: the output setup opens and closes it.
#include "output_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "logger.h"
#include "term_ctl.h"

namespace {
// Low-memory diagnostics name fixed line numbers: users and scripts match
// these texts, so they must not move when this file is edited.
constexpr int LINE_JSON_CALLOC = 137;
constexpr int LINE_KV_CALLOC = 408;
constexpr int LINE_CSV_START_COPY = 501;
constexpr int LINE_CSV_START_FIELDS = 526;
constexpr int LINE_CSV_START_USED = 532;
constexpr int LINE_CSV_CALLOC = 626;
constexpr int LINE_KV_ESCAPE_MALLOC = 159;

// JSON lines

struct data_output_json {
    // This must stay the first member: the printers receive a pointer to output and cast it back
    // to the whole struct, which works only while both share one address.
    data_output output;
    FILE *file;
};

FILE *json_file(data_output *output)
{
    return reinterpret_cast<data_output_json *>(output)->file;
}

// The same format is handed on for each element, and print_array_value picks the printer for the
// element type. An empty array still gives "[]".
void print_json_array(data_output *output, struct data_array *array, const char *format)
{
    FILE *file = json_file(output);
    fputc('[', file);
    for (int i = 0; i < array->count; ++i) {
        if (i) {
            fputs(", ", file);
        }
        print_array_value(output, array, format, i);
    }
    fputc(']', file);
}

void print_json_string(data_output *output, const char *str, const char * /*format*/)
{
    FILE *file = json_file(output);
    if (data_string_is_json_object(str)) {
        fputs(str, file);
        return;
    }
    fputc('"', file);
    for (; *str; ++str) {
        switch (*str) {
        case '\t': fputs("\\t", file); break;
        case '\n': fputs("\\n", file); break;
        case '\r': fputs("\\r", file); break;
        case '"':
        case '\\':
            fputc('\\', file);
            fputc(*str, file);
            break;
        default:
            // no other control character may stand raw in a JSON string
            if (static_cast<unsigned char>(*str) < 0x20) {
                fprintf(file, "\\u%04x", static_cast<unsigned>(*str));
            }
            else {
                fputc(*str, file);
            }
            break;
        }
    }
    fputc('"', file);
}

void print_json_double(data_output *output, double data, const char * /*format*/)
{
    // JSON has no NaN or infinity: such a reading is unknown, not a number
    if (!std::isfinite(data)) {
        fputs("null", json_file(output));
        return;
    }
    fprintf(json_file(output), "%.3f", data);
}

void print_json_int(data_output *output, int data, const char * /*format*/)
{
    fprintf(json_file(output), "%d", data);
}

// Serves both the top-level record and records nested as values, which come back here through
// print_value. An id of 7 followed by a count of 2 gives {"id" : 7, "count" : 2}, and an empty
// list gives {}.
void print_json_data(data_output *output, data_record *data, const char * /*format*/)
{
    FILE *file = json_file(output);
    fputc('{', file);
    for (data_record *elem = data; elem; elem = elem->next) {
        if (elem != data) {
            fputs(", ", file);
        }
        print_json_string(output, elem->key, nullptr);
        fputs(" : ", file);
        print_value(output, elem->type, elem->value, elem->format);
    }
    fputc('}', file);
}

void data_output_json_print(data_output *output, data_record *data)
{
    if (!output || !json_file(output)) {
        return;
    }
    errno = 0;
    print_json_data(output, data, nullptr);
    fputc('\n', json_file(output));
    data_output_check_stream(output, json_file(output));
}

void data_output_json_free(data_output *output)
{
    free(output);
}

// Key-value console layout

struct data_output_kv {
    data_output output;
    FILE *file;
    term_handle *term;
    int color;
    // Read again from the terminal for each top-level record; the line breaking and the separator
    // length depend on it.
    int term_width;
    // 0 between records. A value above 0 on entry to print_kv_data means that the record is nested
    // inside another one.
    int nesting_depth;
    // Characters counted on the current line, 0 at its start. It is also set to term_width on
    // purpose, to force a line break before the next field.
    int column;
};

// Fields flow in cells of this many columns: a ten-character label, ": ",
// and the value.
constexpr int KV_CELL_WIDTH = 26;

// 160 times "_ ", the longest separator line drawn.
constexpr int KV_SEP_LEN = 320;

data_output_kv *as_kv(data_output *output)
{
    return reinterpret_cast<data_output_kv *>(output);
}

// Prints `str` through `format` with every control character shown as \xHH;
// returns what fprintf returns. A string that needs escaping is copied, and
// prints nothing after a low-memory warning rather than anything raw.
int kv_print_escaped(FILE *file, const char *format, const char *str)
{
    size_t controls = 0;
    size_t len = 0;
    for (; str[len]; ++len) {
        controls += data_char_is_control(str[len]);
    }
    if (!controls) {
        return fprintf(file, format, str);
    }
    auto *copy = static_cast<char *>(malloc(len + 3 * controls + 1));
    if (!copy) {
        low_memory_warning("malloc()", "kv_print_escaped", __FILE__, LINE_KV_ESCAPE_MALLOC);
        return 0;
    }
    char *p = copy;
    for (const char *c = str; *c; ++c) {
        if (data_char_is_control(*c)) {
            p += snprintf(p, 5, "\\x%02x", static_cast<unsigned char>(*c));
        }
        else {
            *p++ = *c;
        }
    }
    *p = '\0';
    int printed = fprintf(file, format, copy);
    free(copy);
    return printed;
}

// fprintf returns a negative number on failure; skipping it keeps the column from running
// backwards.
void kv_add_column(data_output_kv *kv, int printed)
{
    if (printed > 0) {
        kv->column += printed;
    }
}

// Matches whole keys only: "freq1" has its own entry, while "freq3" falls through to the default
// 32. A null or empty key gives 0, the value the callers also pass to end a coloured part.
int kv_color_for_key(const char *key)
{
    static const struct {
        const char *key;
        int color;
    } key_colors[] = {
            {"tag", 34}, {"time", 34},
            {"model", 31}, {"type", 31}, {"id", 31},
            {"mic", 36},
            {"mod", 35}, {"freq", 35}, {"freq1", 35}, {"freq2", 35},
            {"rssi", 33}, {"snr", 33}, {"noise", 33},
    };
    if (!key || !*key) {
        return 0;
    }
    for (const auto &kc : key_colors) {
        if (strcmp(key, kc.key) == 0) {
            return kc.color;
        }
    }
    return 32;
}

bool key_is_one_of(const char *key, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        if (strcmp(key, k) == 0) {
            return true;
        }
    }
    return false;
}

// Draws "_ " pairs up to one column short of the terminal width, so the line does not fill the
// last column. A width of 80 gives 79 characters, an unknown width (0 or less) gives 40, and a
// width above KV_SEP_LEN gives KV_SEP_LEN.
void print_kv_separator(data_output_kv *kv)
{
    int len = KV_SEP_LEN;
    if (kv->term_width <= 0) {
        len = 40;
    } else if (kv->term_width <= KV_SEP_LEN) {
        len = kv->term_width - 1;
    }
    if (kv->color) {
        term_set_fg(kv->term, 30);
    }
    for (int i = 0; i < len; ++i) {
        fputc(i % 2 ? ' ' : '_', kv->file);
    }
    fputc('\n', kv->file);
    if (kv->color) {
        term_set_fg(kv->term, 0);
    }
}

// The badge colours of a log message by level: background, then the text colour.
void kv_log_badge_colors(const data_record *lvl, int *bg, int *fg)
{
    // Indexed by level minus one, so level 3 takes the third pair: background 91, text 37.
    static const int badge[8][2] = {
            {90, 37}, {92, 30}, {91, 37}, {93, 30}, {96, 30}, {94, 37}, {95, 37}, {90, 37},
    };
    *bg = 0;
    *fg = 0;
    // The type is tested first because v_int holds a level only for VT_INT. Other types and levels
    // outside 1 to 8 keep 0 for both colours.
    if (lvl->type == VT_INT && lvl->value.v_int >= 1 && lvl->value.v_int <= 8) {
        *bg = badge[lvl->value.v_int - 1][0];
        *fg = badge[lvl->value.v_int - 1][1];
    }
}

// Writes "[src] msg", so a source "SDR" with the message "ready" gives "[SDR] ready". The values
// go through print_value and move the column, but the caller overwrites the column afterwards, so
// the brackets need no counting.
void print_kv_log_badge(data_output *output, const data_record *src, const data_record *lvl, const data_record *msg)
{
    data_output_kv *kv = as_kv(output);
    int bg;
    int fg;
    kv_log_badge_colors(lvl, &bg, &fg);
    if (kv->color) {
        // The brackets take the badge colour itself, so only the source shows.
        // A level without badge colours runs the same calls with the defaults.
        term_set_bg(kv->term, bg, bg);
        fputc('[', kv->file);
        term_set_bg(kv->term, 0, fg);
        print_value(output, src->type, src->value, nullptr);
        term_set_bg(kv->term, 0, bg);
        fputc(']', kv->file);
        term_set_fg(kv->term, 0);
    } else {
        fputc('[', kv->file);
        print_value(output, src->type, src->value, nullptr);
        fputc(']', kv->file);
    }
    fputc(' ', kv->file);
    print_value(output, msg->type, msg->value, nullptr);
}

void print_kv_data(data_output *output, data_record *data, const char * /*format*/)
{
    data_output_kv *kv = as_kv(output);
    bool log_mode = false;

    if (kv->nesting_depth > 0) {
        // A record nested as a value starts on a line of its own.
        if (kv->color) {
            term_set_fg(kv->term, 0);
        }
        fputc('\n', kv->file);
        kv->column = 0;
        kv->nesting_depth++;
    } else {
        const data_record *src = nullptr;
        const data_record *lvl = nullptr;
        const data_record *msg = nullptr;
        for (const data_record *elem = data; elem; elem = elem->next) {
            if (strcmp(elem->key, "src") == 0) {
                src = elem;
            } else if (strcmp(elem->key, "lvl") == 0) {
                lvl = elem;
            } else if (strcmp(elem->key, "msg") == 0) {
                msg = elem;
            }
        }
        kv->term_width = term_get_columns(kv->term);
        if (src && lvl && msg) {
            print_kv_log_badge(output, src, lvl, msg);
            kv->nesting_depth++;
            // Further fields of a log message start below the badge line.
            kv->column = kv->term_width;
            log_mode = true;
        } else {
            print_kv_separator(kv);
            kv->nesting_depth++;
        }
    }

    for (data_record *elem = data; elem; elem = elem->next) {
        const char *key = elem->key;
        if (log_mode && key_is_one_of(key, {"time", "src", "lvl", "msg", "num_rows"})) {
            continue;
        }
        if (kv->column > 0 && key_is_one_of(key, {"model", "mod", "rssi", "codes"})) {
            fputc('\n', kv->file);
            kv->column = 0;
        } else if (kv->column >= kv->term_width - KV_CELL_WIDTH) {
            fputc('\n', kv->file);
            kv->column = 0;
        } else if (kv->column > 0) {
            kv_add_column(kv, fprintf(kv->file, "%*s", KV_CELL_WIDTH - 1 - kv->column % KV_CELL_WIDTH, " "));
        }

        const char *label = elem->label && *elem->label ? elem->label : key;
        kv_add_column(kv, kv_print_escaped(kv->file, "%-10s: ", label));
        if (kv->color) {
            term_set_fg(kv->term, kv_color_for_key(key));
        }
        print_value(output, elem->type, elem->value, elem->format);
        if (kv->color) {
            term_set_fg(kv->term, 0);
        }
        if (kv->column > 0 && key_is_one_of(key, {"id", "mic"})) {
            kv->column = kv->term_width;
        }
    }

    kv->nesting_depth--;
    if (kv->nesting_depth == 0 && kv->column > 0) {
        kv->column = 0;
    }
}

void print_kv_array(data_output *output, struct data_array *array, const char *format)
{
    for (int i = 0; i < array->count; ++i) {
        if (i) {
            fputs(", ", as_kv(output)->file);
        }
        print_array_value(output, array, format, i);
    }
}

// format is used as a printf format and must hold exactly one conversion, for a double. "%.1f dB"
// with 12.34 prints "12.3 dB" and adds 7 to the column; without a format the value gets three
// decimals.
void print_kv_double(data_output *output, double data, const char *format)
{
    data_output_kv *kv = as_kv(output);
    kv_add_column(kv, fprintf(kv->file, format ? format : "%.3f", data));
}

void print_kv_int(data_output *output, int data, const char *format)
{
    data_output_kv *kv = as_kv(output);
    // A format given here must convert an int, or the printf call is undefined.
    kv_add_column(kv, fprintf(kv->file, format ? format : "%d", data));
}

void print_kv_string(data_output *output, const char *data, const char *format)
{
    data_output_kv *kv = as_kv(output);
    kv_add_column(kv, kv_print_escaped(kv->file, format ? format : "%s", data));
}

void data_output_kv_print(data_output *output, data_record *data)
{
    if (!output || !as_kv(output)->file) {
        return;
    }
    errno = 0;
    print_kv_data(output, data, nullptr);
    fputc('\n', as_kv(output)->file);
    data_output_check_stream(output, as_kv(output)->file);
}

void data_output_kv_free(data_output *output)
{
    if (!output) {
        return;
    }
    // The terminal handle is reachable only through the struct, so it has to be released first.
    term_free(as_kv(output)->term);
    free(output);
}

// CSV

struct data_output_csv {
    data_output output;
    FILE *file;
    const char **fields; // column keys, null-terminated; the strings are not owned
    const char *separator;
};

data_output_csv *as_csv(data_output *output)
{
    return reinterpret_cast<data_output_csv *>(output);
}

// qsort and bsearch pass the addresses of array elements, here pointers to string pointers, hence
// the extra dereference. Both calls must use this same order, or the search would miss keys.
int compare_strings(const void *a, const void *b)
{
    return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void print_csv_string(data_output *output, const char *str, const char * /*format*/)
{
    data_output_csv *csv = as_csv(output);
    const char *sep = csv->separator;
    size_t sep_len = sep ? strlen(sep) : 0;
    // No quoting: a separator inside a value is escaped with a backslash,
    // and a control character, which could end the row, shows as \xHH.
    for (; *str; ++str) {
        if (sep_len && strncmp(str, sep, sep_len) == 0) {
            fputc('\\', csv->file);
        }
        if (data_char_is_control(*str)) {
            fprintf(csv->file, "\\x%02x", static_cast<unsigned char>(*str));
        }
        else {
            fputc(*str, csv->file);
        }
    }
}

// A nested record stays within one column, so its fields are joined with "; " rather than the
// column separator: {a: 1; b: 2}.
void print_csv_data(data_output *output, data_record *data, const char * /*format*/)
{
    FILE *file = as_csv(output)->file;
    fputc('{', file);
    for (data_record *elem = data; elem; elem = elem->next) {
        if (elem != data) {
            fputs("; ", file);
        }
        print_csv_string(output, elem->key, nullptr);
        fputs(": ", file);
        print_value(output, elem->type, elem->value, elem->format);
    }
    fputc('}', file);
}

// Elements are joined with ';' so that the array fills a single column: 1, 2 and 3 give 1;2;3.
void print_csv_array(data_output *output, struct data_array *array, const char *format)
{
    for (int i = 0; i < array->count; ++i) {
        if (i) {
            fputc(';', as_csv(output)->file);
        }
        print_array_value(output, array, format, i);
    }
}

void print_csv_double(data_output *output, double data, const char * /*format*/)
{
    fprintf(as_csv(output)->file, "%.3f", data);
}

void print_csv_int(data_output *output, int data, const char * /*format*/)
{
    fprintf(as_csv(output)->file, "%d", data);
}

void data_output_csv_start(data_output *output, const char *const *fields, int num_fields)
{
    data_output_csv *csv = as_csv(output);
    csv->separator = ",";
    free(csv->fields);
    csv->fields = nullptr;
    if (num_fields < 0) {
        num_fields = 0;
    }
    size_t n = static_cast<size_t>(num_fields);

    // A sorted, duplicate-free copy lets each incoming key find its one used-mark.
    const char **sorted = static_cast<const char **>(calloc(n + 1, sizeof(*sorted)));
    if (!sorted) {
        low_memory_warning("calloc()", "data_output_csv_start", __FILE__, LINE_CSV_START_COPY);
        return;
    }
    if (n) {
        memcpy(sorted, fields, n * sizeof(*sorted));
        qsort(sorted, n, sizeof(*sorted), compare_strings);
    }
    size_t distinct = 0;
    for (size_t i = 0; i < n; ++i) {
        if (distinct == 0 || strcmp(sorted[distinct - 1], sorted[i]) != 0) {
            sorted[distinct++] = sorted[i];
        }
    }

    csv->fields = static_cast<const char **>(calloc(distinct + 1, sizeof(*csv->fields)));
    if (!csv->fields) {
        low_memory_warning("calloc()", "data_output_csv_start", __FILE__, LINE_CSV_START_FIELDS);
        free(sorted);
        return;
    }
    bool *used = static_cast<bool *>(calloc(distinct + 1, sizeof(*used)));
    if (!used) {
        low_memory_warning("calloc()", "data_output_csv_start", __FILE__, LINE_CSV_START_USED);
        free(csv->fields);
        csv->fields = nullptr;
        free(sorted);
        return;
    }

    // Columns keep the order in which the keys first appear.
    size_t columns = 0;
    for (size_t i = 0; i < n; ++i) {
        auto *hit = static_cast<const char **>(bsearch(&fields[i], sorted, distinct, sizeof(*sorted), compare_strings));
        size_t idx = static_cast<size_t>(hit - sorted);
        if (!used[idx]) {
            used[idx] = true;
            csv->fields[columns++] = fields[i];
        }
    }
    free(used);
    free(sorted);

    errno = 0;
    for (size_t i = 0; i < columns; ++i) {
        if (i) {
            fputs(csv->separator, csv->file);
        }
        fputs(csv->fields[i], csv->file);
    }
    fputc('\n', csv->file);
    data_output_check_stream(output, csv->file);
}

void data_output_csv_print(data_output *output, data_record *data)
{
    data_output_csv *csv = as_csv(output);
    if (!csv->fields) {
        return; // not started: there are no columns to fill
    }
    bool is_row = false;
    for (data_record *elem = data; elem; elem = elem->next) {
        if (key_is_one_of(elem->key, {"msg", "codes", "model"})) {
            is_row = true;
            break;
        }
    }
    if (!is_row) {
        return;
    }

    errno = 0;
    for (const char **key = csv->fields; *key; ++key) {
        if (key != csv->fields) {
            fputs(csv->separator, csv->file);
        }
        for (data_record *elem = data; elem; elem = elem->next) {
            if (strcmp(elem->key, *key) == 0) {
                print_value(output, elem->type, elem->value, elem->format);
                break;
            }
        }
    }
    fputc('\n', csv->file);
    data_output_check_stream(output, csv->file);
}

void data_output_csv_free(data_output *output)
{
    if (!output) {
        return;
    }
    // Frees the pointer array only, as the key strings belong to the caller. It is null if no
    // start succeeded, which free accepts.
    free(as_csv(output)->fields);
    free(output);
}
} // namespace

// Returns null when memory runs out. Otherwise the caller holds one block, to be released through
// its output_free entry.
data_output *data_output_json_create(int log_level, FILE *file)
{
    auto *json = static_cast<data_output_json *>(calloc(1, sizeof(data_output_json)));
    if (!json) {
        low_memory_warning("calloc()", "data_output_json_create", __FILE__, LINE_JSON_CALLOC);
        return nullptr;
    }
    json->output = {
            .print_data = print_json_data,
            .print_array = print_json_array,
            .print_string = print_json_string,
            .print_double = print_json_double,
            .print_int = print_json_int,
            .output_print = data_output_json_print,
            .output_free = data_output_json_free,
            .log_level = log_level,
    };
    json->file = file;
    return &json->output;
}

data_output *data_output_kv_create(int log_level, FILE *file)
{
    // Zeroed memory matters here: nesting_depth and column must start at 0 for the first record to
    // be treated as top-level.
    auto *kv = static_cast<data_output_kv *>(calloc(1, sizeof(data_output_kv)));
    if (!kv) {
        low_memory_warning("calloc()", "data_output_kv_create", __FILE__, LINE_KV_CALLOC);
        return nullptr;
    }
    kv->output = {
            .print_data = print_kv_data,
            .print_array = print_kv_array,
            .print_string = print_kv_string,
            .print_double = print_kv_double,
            .print_int = print_kv_int,
            .output_print = data_output_kv_print,
            .output_free = data_output_kv_free,
            .log_level = log_level,
    };
    kv->file = file;
    kv->term = term_init(file);
    // Colour support is read once, at creation, while the width is read for each record.
    kv->color = term_has_color(kv->term);
    return &kv->output;
}

// The output is not ready for rows yet: output_start has to set the columns first, and until then
// output_print returns without writing.
data_output *data_output_csv_create(int log_level, FILE *file)
{
    auto *csv = static_cast<data_output_csv *>(calloc(1, sizeof(data_output_csv)));
    if (!csv) {
        low_memory_warning("calloc()", "data_output_csv_create", __FILE__, LINE_CSV_CALLOC);
        return nullptr;
    }
    csv->output = {
            .print_data = print_csv_data,
            .print_array = print_csv_array,
            .print_string = print_csv_string,
            .print_double = print_csv_double,
            .print_int = print_csv_int,
            .output_start = data_output_csv_start,
            .output_print = data_output_csv_print,
            .output_free = data_output_csv_free,
            .log_level = log_level,
    };
    csv->file = file;
    return &csv->output;
}
