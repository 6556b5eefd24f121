// Data records: ordered, typed key/label/value lists that every result of the
// program travels in, and the output interface that prints them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

enum data_type {
    VT_RECORD = 0,
    VT_INT = 1,
    VT_DOUBLE = 2,
    VT_STRING = 3,
    VT_ARRAY = 4,
    VT_COUNT = 5, // number of value types, not a valid tag
    VT_FORMAT = 6,
    VT_COND = 7,
};

union data_value {
    int v_int;
    double v_dbl;
    void *v_ptr;
};

struct data_record {
    char *key;
    char *label;
    data_type type;
    char *format;
    data_value value;
    unsigned retain; // meaningful on the head only; 0 is a single owner
    data_record *next;
};

struct data_array {
    int count;
    data_type type;
    void *values;
};

struct data_output {
    void (*print_data)(data_output *output, data_record *data, const char *format);
    void (*print_array)(data_output *output, data_array *data, const char *format);
    void (*print_string)(data_output *output, const char *data, const char *format);
    void (*print_double)(data_output *output, double data, const char *format);
    void (*print_int)(data_output *output, int data, const char *format);
    void (*output_start)(data_output *output, const char *const *fields, int num_fields);
    void (*output_print)(data_output *output, data_record *data);
    void (*output_free)(data_output *output);
    int log_level; // highest log level this output prints
    // errno of the first write to the output's stream that failed, 0 while
    // every write succeeded; the owner of the output list acts on it
    int write_error;
};

// The argument list after key and label is: tag, value [, key, label, tag, value ...], nullptr.
// VT_FORMAT takes a format string and applies to the next value; VT_COND takes an
// int flag and drops the next value when the flag is zero.
data_record *data_make(const char *key, const char *label, ...);
// Appends to `first` (which may be null). On failure the whole chain, `first`
// included, is released and null is returned.
data_record *data_append(data_record *first, const char *key, const char *label, ...);
// Prepends new elements. On failure `first` is returned unchanged.
data_record *data_prepend(data_record *first, const char *key, const char *label, ...);
data_record *data_retain(data_record *data);
void data_free(data_record *data);
// Whether a string value holds an embedded JSON object, which the JSON
// outputs write as it is: "{}" or "{" with a quoted key first, up to a
// closing "}". Other braced texts, like the bit code "{0}" of an empty row,
// are written as strings so the output stays valid JSON.
bool data_string_is_json_object(const char *str);
// Control characters that the text outputs (key-value, CSV, log) show as
// "\xHH" rather than raw: a raw ESC would drive the console, a line feed
// would split a record.
inline bool data_char_is_control(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Builds an array from the caller's contiguous values (ints, doubles or
// pointers); strings are copied, records and arrays are taken over.
// The function hides the type's name from here on: write `struct data_array`.
data_array *data_array(int count, data_type type, const void *values);
void data_array_free(struct data_array *array);

void data_output_print(data_output *output, data_record *data);
// For the stream outputs, after each record and header: flushes `file` and
// keeps the first write error of the stream in the output's write_error.
// The printer clears errno before it writes, so that errno names the
// failure of an unbuffered stream.
void data_output_check_stream(data_output *output, FILE *file);
void data_output_start(data_output *output, const char *const *fields, int num_fields);
void data_output_free(data_output *output);

void print_value(data_output *output, data_type type, data_value value, const char *format);
void print_array_value(data_output *output, struct data_array *array, const char *format, int idx);

// Renders a record as one compact JSON object into `dst`; returns the characters written.
size_t data_print_jsons(data_record *data, char *dst, size_t len);
// The same rendering, whole whatever its length: network outputs must never
// send a cut object. False, with `out` empty, when memory ran out.
bool data_print_jsons_string(data_record *data, std::string &out);
