// Data records: building, releasing, the generic value dispatch shared by
// every output, and the compact JSON rendering used by the network outputs.
#include "data.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>

#define JSMN_STATIC
#define JSMN_STRICT
#include <jsmn.h>

#include "abuf.h"
#include "logger.h"

// Low-memory diagnostics name fixed line numbers: users and scripts match
// these texts, so they must not move when this file is edited.
namespace {
constexpr int LINE_ARRAY_CALLOC = 127;
constexpr int LINE_ARRAY_VALUES_CALLOC = 135;
constexpr int LINE_FORMAT_STRDUP = 181;
constexpr int LINE_STRING_STRDUP = 203;
constexpr int LINE_ELEMENT_CALLOC = 224;
constexpr int LINE_KEY_STRDUP = 243;
constexpr int LINE_LABEL_STRDUP = 248;
constexpr int LINE_JSON_TOKENS_CALLOC = 418;

// Adapts data_free to the void pointer signature of the type table. A record held elsewhere
// through data_retain only loses one reference here.
void release_record(void *p)
{
    data_free(static_cast<data_record *>(p));
}

void release_array(void *p)
{
    data_array_free(static_cast<struct data_array *>(p));
}

void *copy_string(void *p)
{
    return strdup(static_cast<const char *>(p));
}

// Per-type handling of values, indexed by the value type tag.
struct data_meta_type {
    // Bytes per element in an array's values block; for boxed types this is the size of a pointer.
    size_t array_element_size;
    bool array_is_boxed; // elements are held as pointers
    // Null means the elements are taken over bit by bit, so for records and arrays the new array
    // becomes the owner of the pointers it is given.
    void *(*array_element_copy)(void *); // applied when an array is built
    // Null for numbers, which own nothing; data_array_free then leaves the elements alone instead
    // of reading them as pointers.
    void (*array_element_release)(void *);
    void (*value_release)(void *);
};

// Rows are found by position alone, so they must stand in the same order as the value type tags.
// Strings are copied in and freed, records and arrays are adopted and released recursively, and
// numbers need no handling.
constexpr data_meta_type dmt[VT_COUNT] = {
    /* VT_RECORD */ {sizeof(data_record *), true, nullptr, release_record, release_record},
    /* VT_INT */ {sizeof(int), false, nullptr, nullptr, nullptr},
    /* VT_DOUBLE */ {sizeof(double), false, nullptr, nullptr, nullptr},
    /* VT_STRING */ {sizeof(char *), true, copy_string, free, free},
    /* VT_ARRAY */ {sizeof(struct data_array *), true, nullptr, release_array, release_array},
};

// Guards the indexing of the type table against a tag passed in by a caller; VT_COUNT itself is
// rejected.
bool valid_type(int type)
{
    return type >= VT_RECORD && type < VT_COUNT;
}

// The release function is tested before v_ptr is read, so a number such as 5 is never taken for a
// pointer. A null pointer has nothing to release.
void release_value(data_type type, data_value value)
{
    if (dmt[type].value_release && value.v_ptr) {
        dmt[type].value_release(value.v_ptr);
    }
}

// Builds the elements described by the argument list and links them behind `first`, which may be
// null. Each element is a key, a label, any number of VT_COND or VT_FORMAT modifiers, then a type
// and its value; a null key ends the list. Keys, labels, formats and strings are copied, while
// records and arrays change owner. On failure everything reachable from the head is given to
// data_free, including `first`, and null is returned.
data_record *vdata_make(data_record *first, const char *key, const char *label, va_list ap)
{
    data_record *head = first;
    data_record *last = first;
    while (last && last->next) {
        last = last->next;
    }

    char *format = nullptr;
    bool skip = false;
    // The first key and label are named parameters, so only the type is read here; later rounds
    // read all three at the bottom of the loop.
    int type = va_arg(ap, int);
    while (true) {
        data_value value = {};
        for (;;) {
            // A zero condition marks the element for skipping but parsing goes on, since its value
            // still has to be taken from the argument list. Nothing in this inner loop clears the
            // mark, so of several conditions one zero is enough to drop the element.
            if (type == VT_COND) {
                if (!va_arg(ap, int)) {
                    skip = true;
                }
                type = va_arg(ap, int);
            } else if (type == VT_FORMAT) {
                if (format) {
                    fprintf(stderr, "vdata_make() format type used twice\n");
                    goto fail;
                }
                format = strdup(va_arg(ap, const char *));
                if (!format) {
                    low_memory_warning("strdup()", "vdata_make", __FILE__, LINE_FORMAT_STRDUP);
                    goto fail;
                }
                type = va_arg(ap, int);
            } else {
                break;
            }
        }

        switch (type) {
        case VT_RECORD:
        case VT_ARRAY:
            // Ownership passes to this function as soon as the pointer is read, so a skipped or
            // failed element must release it.
            value.v_ptr = va_arg(ap, void *);
            break;
        case VT_INT:
            value.v_int = va_arg(ap, int);
            break;
        case VT_DOUBLE:
            value.v_dbl = va_arg(ap, double);
            break;
        case VT_STRING: {
            // A null string stays null; outputs print it as an empty text.
            const char *str = va_arg(ap, const char *);
            if (str) {
                value.v_ptr = strdup(str);
                if (!value.v_ptr) {
                    low_memory_warning("strdup()", "vdata_make", __FILE__, LINE_STRING_STRDUP);
                }
            }
            break;
        }
        default:
            fprintf(stderr, "vdata_make() bad data type (%d)\n", type);
            // The size of an unknown value cannot be told, so the rest of the argument list cannot
            // be read and the whole build is given up.
            goto fail;
        }

        // With VT_COND, 0, VT_STRING, "x" the text has already been copied by now; it is released
        // here along with any format, and both are reset so the next element starts afresh.
        if (skip) {
            release_value(static_cast<data_type>(type), value);
            free(format);
            format = nullptr;
            skip = false;
        } else {
            data_record *current = static_cast<data_record *>(calloc(1, sizeof(data_record)));
            if (!current) {
                low_memory_warning("calloc()", "vdata_make", __FILE__, LINE_ELEMENT_CALLOC);
                // No element owns the value yet, so freeing the list at `fail` would not reach it.
                // The format is still held in the local and is freed there.
                release_value(static_cast<data_type>(type), value);
                goto fail;
            }
            current->type = static_cast<data_type>(type);
            current->format = format;
            // The element owns the format from here on; keeping the local pointer would free it
            // twice at `fail`.
            format = nullptr;
            current->value = value;
            // The element is linked before its key and label are copied, so a failed copy can
            // leave the clean-up to data_free. The zeroed allocation makes the fields not yet
            // filled in null, which free() accepts.
            if (last) {
                last->next = current;
            } else {
                head = current;
            }
            last = current;

            current->key = strdup(key);
            if (!current->key) {
                low_memory_warning("strdup()", "vdata_make", __FILE__, LINE_KEY_STRDUP);
                goto fail;
            }
            // A null label falls back to the key, copied separately because data_free releases the
            // two independently.
            current->label = strdup(label ? label : key);
            if (!current->label) {
                low_memory_warning("strdup()", "vdata_make", __FILE__, LINE_LABEL_STRDUP);
                goto fail;
            }
        }

        key = va_arg(ap, const char *);
        if (!key) {
            break;
        }
        label = va_arg(ap, const char *);
        type = va_arg(ap, int);
    }

    if (format) {
        fprintf(stderr, "vdata_make() format type without data\n");
        goto fail;
    }
    return head;

fail:
    free(format);
    data_free(head);
    return nullptr;
}
} // namespace

// Null can mean a failure, but also that conditions dropped every element.
data_record *data_make(const char *key, const char *label, ...)
{
    va_list ap;
    va_start(ap, label);
    data_record *result = vdata_make(nullptr, key, label, ap);
    va_end(ap);
    return result;
}

// On failure `first` has been passed to data_free as well, so the caller must go on with the
// returned pointer only.
data_record *data_append(data_record *first, const char *key, const char *label, ...)
{
    va_list ap;
    va_start(ap, label);
    data_record *result = vdata_make(first, key, label, ap);
    va_end(ap);
    return result;
}

// The new elements are built as a list of their own, so a failure leaves `first` untouched. It is
// returned unchanged then, and also when conditions dropped every new element.
data_record *data_prepend(data_record *first, const char *key, const char *label, ...)
{
    va_list ap;
    va_start(ap, label);
    data_record *result = vdata_make(nullptr, key, label, ap);
    va_end(ap);
    if (!result) {
        return first;
    }
    data_record *last = result;
    while (last->next) {
        last = last->next;
    }
    last->next = first;
    return result;
}

// Counts extra holders beyond the first: after one data_retain it takes two data_free calls to
// release the list.
data_record *data_retain(data_record *data)
{
    if (data) {
        ++data->retain;
    }
    return data;
}

void data_free(data_record *data)
{
    if (!data) {
        return;
    }
    // Only the head's count is looked at; once it is zero, the loop below releases the following
    // elements whatever their own counts are.
    if (data->retain > 0) {
        --data->retain;
        return;
    }
    while (data) {
        data_record *next = data->next;
        release_value(data->type, data->value);
        free(data->format);
        free(data->label);
        free(data->key);
        free(data);
        data = next;
    }
}

namespace {
// jsmn finds the tokens and their nesting but lets much through that no
// JSON parser accepts: any text between tokens, bare words, keys without
// values. These checks supply the rest of the grammar, so that only a
// well-formed object is embedded unquoted.

// Nesting deeper than this is quoted rather than checked, which keeps the
// check's recursion small.
constexpr int JSON_MAX_DEPTH = 32;

struct json_tokens {
    const char *text;
    const jsmntok_t *tok;
    int count;
};

// A token's extent in the text, a string's quotes included.
int token_begin(const jsmntok_t &t)
{
    return t.type == JSMN_STRING ? t.start - 1 : t.start;
}

int token_end(const jsmntok_t &t)
{
    return t.type == JSMN_STRING ? t.end + 1 : t.end;
}

// Only blanks, and at most the one separator `sep`, if given, between from and to.
bool json_gap_is(const char *text, int from, int to, char sep)
{
    bool seen = sep == 0;
    for (int i = from; i < to; ++i) {
        char c = text[i];
        if (c == ' ') {
            continue;
        }
        if (c != sep || seen) {
            return false;
        }
        seen = true;
    }
    return seen;
}

bool json_number_is_valid(const char *p, const char *end)
{
    if (p < end && *p == '-') {
        ++p;
    }
    auto digits = [&p, end] {
        const char *start = p;
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
        }
        return p - start;
    };
    const char *int_start = p;
    long n = digits();
    if (n == 0 || (n > 1 && *int_start == '0')) {
        return false;
    }
    if (p < end && *p == '.') {
        ++p;
        if (digits() == 0) {
            return false;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return p == end;
}

bool json_primitive_is_valid(const char *text, const jsmntok_t &t)
{
    const char *p = text + t.start;
    size_t len = static_cast<size_t>(t.end - t.start);
    for (const char *word : {"true", "false", "null"}) {
        if (len == strlen(word) && strncmp(p, word, len) == 0) {
            return true;
        }
    }
    return json_number_is_valid(p, p + len);
}

// Checks the value at token *index and everything nested in it; on success
// *index is the token after it.
bool json_value_is_valid(const json_tokens &j, int *index, int depth)
{
    if (*index >= j.count || depth > JSON_MAX_DEPTH) {
        return false;
    }
    const jsmntok_t &t = j.tok[*index];
    ++*index;
    if (t.type == JSMN_STRING) {
        // jsmn has checked the escapes, the caller the raw bytes; a child
        // would be a value after a colon
        return t.size == 0;
    }
    if (t.type == JSMN_PRIMITIVE) {
        return json_primitive_is_valid(j.text, t);
    }
    if (t.type != JSMN_OBJECT && t.type != JSMN_ARRAY) {
        return false;
    }
    bool object = t.type == JSMN_OBJECT;
    int pos = t.start + 1; // after the opening bracket
    for (int member = 0; member < t.size; ++member) {
        if (*index >= j.count) {
            return false;
        }
        const jsmntok_t &first = j.tok[*index];
        if (!json_gap_is(j.text, pos, token_begin(first), member ? ',' : 0)) {
            return false;
        }
        if (object) {
            // a key is a string whose one child is the member's value
            if (first.type != JSMN_STRING || first.size != 1) {
                return false;
            }
            ++*index;
            if (*index >= j.count || !json_gap_is(j.text, token_end(first), token_begin(j.tok[*index]), ':')) {
                return false;
            }
        }
        const jsmntok_t &value = j.tok[*index];
        if (!json_value_is_valid(j, index, depth + 1)) {
            return false;
        }
        pos = token_end(value);
    }
    return json_gap_is(j.text, pos, t.end - 1, 0);
}
} // namespace

bool data_string_is_json_object(const char *str)
{
    size_t len = strlen(str);
    if (len < 2 || str[0] != '{' || str[len - 1] != '}' || len > INT_MAX) {
        return false;
    }
    // Control characters may not stand raw in a JSON string, and line breaks
    // or tabs between tokens would still break the one-record-per-line
    // outputs; such a text is quoted and escaped instead.
    for (size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(str[i]) < 0x20) {
            return false;
        }
    }
    jsmn_parser parser;
    jsmn_init(&parser);
    int count = jsmn_parse(&parser, str, len, nullptr, 0);
    if (count < 1) {
        return false;
    }
    auto *tokens = static_cast<jsmntok_t *>(calloc(static_cast<size_t>(count), sizeof(jsmntok_t)));
    if (!tokens) {
        low_memory_warning("calloc()", "data_string_is_json_object", __FILE__, LINE_JSON_TOKENS_CALLOC);
        return false; // quoting is always safe
    }
    jsmn_init(&parser);
    bool valid = jsmn_parse(&parser, str, len, tokens, static_cast<unsigned>(count)) == count
            && tokens[0].type == JSMN_OBJECT && tokens[0].start == 0 && tokens[0].end == static_cast<int>(len);
    if (valid) {
        json_tokens j = {str, tokens, count};
        int index = 0;
        valid = json_value_is_valid(j, &index, 0) && index == count;
    }
    free(tokens);
    return valid;
}

// Builds an array from `count` elements at `values`. Strings are copied; records and arrays are
// adopted, but only on success, so after a null result they still belong to the caller.
struct data_array *data_array(int count, data_type type, const void *values)
{
    if (count < 0 || !valid_type(type)) {
        return nullptr;
    }
    struct data_array *array = static_cast<struct data_array *>(calloc(1, sizeof(struct data_array)));
    if (!array) {
        low_memory_warning("calloc()", "data_array", __FILE__, LINE_ARRAY_CALLOC);
        return nullptr;
    }
    array->type = type;
    // An empty array keeps its type and a null values pointer; `values` is not read and may be
    // null.
    if (count == 0) {
        return array;
    }

    size_t element_size = dmt[type].array_element_size;
    array->values = calloc(static_cast<size_t>(count), element_size);
    if (!array->values) {
        low_memory_warning("calloc()", "data_array", __FILE__, LINE_ARRAY_VALUES_CALLOC);
        free(array);
        return nullptr;
    }
    array->count = count;

    if (dmt[type].array_element_copy) {
        void *const *src = static_cast<void *const *>(values);
        void **dst = static_cast<void **>(array->values);
        for (int i = 0; i < count; ++i) {
            if (!src[i]) {
                continue; // a missing element stays missing
            }
            dst[i] = dmt[type].array_element_copy(src[i]);
            if (!dst[i]) {
                // Undoes the copies made before element i. Slots left null by missing elements are
                // passed on too, which free() allows for strings, the one type with a copy
                // function.
                for (int j = 0; j < i; ++j) {
                    dmt[type].array_element_release(dst[j]);
                }
                free(array->values);
                free(array);
                return nullptr;
            }
        }
    } else {
        memcpy(array->values, values, static_cast<size_t>(count) * element_size);
    }
    return array;
}

void data_array_free(struct data_array *array)
{
    if (!array) {
        return;
    }
    void (*release)(void *) = dmt[array->type].array_element_release;
    if (release) {
        void **elems = static_cast<void **>(array->values);
        for (int i = 0; i < array->count; ++i) {
            if (elems[i]) {
                release(elems[i]);
            }
        }
    }
    free(array->values);
    free(array);
}

// An output with its own output_print hook receives the whole record there; otherwise the record
// goes straight to print_data with no format.
void data_output_print(data_output *output, data_record *data)
{
    if (!output) {
        return;
    }
    if (output->output_print) {
        output->output_print(output, data);
    } else {
        output->print_data(output, data, nullptr);
    }
}

void data_output_check_stream(data_output *output, FILE *file)
{
    if (!output || !file || output->write_error) {
        return;
    }
    // An unbuffered stream failed on one of the record's own writes, which
    // left errno set (the printers clear it first); a buffered one fails here.
    int err = errno;
    if (fflush(file) != 0) {
        err = errno;
    }
    if (ferror(file)) {
        output->write_error = err ? err : EIO;
    }
}

void data_output_start(data_output *output, const char *const *fields, int num_fields)
{
    if (!output || !output->output_start) {
        return;
    }
    output->output_start(output, fields, num_fields);
}

void data_output_free(data_output *output)
{
    if (!output || !output->output_free) {
        return;
    }
    output->output_free(output);
}

// Picks the output's callback by type. Container callbacks come back here for their members, which
// is how nested records and arrays are walked.
void print_value(data_output *output, data_type type, data_value value, const char *format)
{
    switch (type) {
    case VT_RECORD:
        output->print_data(output, static_cast<data_record *>(value.v_ptr), format);
        break;
    case VT_INT:
        output->print_int(output, value.v_int, format);
        break;
    case VT_DOUBLE:
        output->print_double(output, value.v_dbl, format);
        break;
    case VT_STRING:
        // A string whose copy failed is printed as empty text.
        output->print_string(output, value.v_ptr ? static_cast<const char *>(value.v_ptr) : "", format);
        break;
    case VT_ARRAY: {
        // An array that could not be built prints as an empty list.
        static struct data_array empty_array = {};
        auto *array = static_cast<struct data_array *>(value.v_ptr);
        output->print_array(output, array ? array : &empty_array, format);
        break;
    }
    default:
        break;
    }
}

// Prints one element with the array's format. The index is not checked and must lie in 0..count-1.
void print_array_value(data_output *output, struct data_array *array, const char *format, int idx)
{
    const data_meta_type &meta = dmt[array->type];
    data_value value = {};
    if (meta.array_is_boxed) {
        value.v_ptr = static_cast<void **>(array->values)[idx];
    } else {
        // Numbers are stored unboxed, so exactly one element's bytes are copied to the start of
        // the value, where v_int or v_dbl reads them.
        memcpy(&value, static_cast<char *>(array->values) + meta.array_element_size * static_cast<size_t>(idx),
                meta.array_element_size);
    }
    print_value(output, array->type, value, format);
}

// Compact JSON into a caller's buffer.

namespace {
struct data_output_jsons {
    // Must stay the first member: jsons_buf turns a pointer to it back into a pointer to the whole
    // struct.
    data_output output;
    abuf msg;
};

abuf *jsons_buf(data_output *output)
{
    return &reinterpret_cast<data_output_jsons *>(output)->msg;
}

void print_jsons_array(data_output *output, struct data_array *array, const char *format)
{
    abuf *buf = jsons_buf(output);
    abuf_cat(buf, "[");
    for (int i = 0; i < array->count; ++i) {
        if (i) {
            abuf_cat(buf, ",");
        }
        print_array_value(output, array, format, i);
    }
    abuf_cat(buf, "]");
}

void print_jsons_string(data_output *output, const char *str, const char * /*format*/)
{
    abuf *buf = jsons_buf(output);
    size_t len = strlen(str);
    // A value is written whole or not at all, so that a short buffer never
    // holds half a string.
    if (buf->room < len + 3) {
        return;
    }
    if (data_string_is_json_object(str)) {
        abuf_cat(buf, str);
        return;
    }

    *buf->cursor++ = '"';
    buf->room--;
    for (; *str && buf->room >= 3; ++str) {
        char c = *str;
        char escaped = 0;
        switch (c) {
        case '\t': escaped = 't'; break;
        case '\n': escaped = 'n'; break;
        case '\r': escaped = 'r'; break;
        case '"':
        case '\\': escaped = c; break;
        default: break;
        }
        if (escaped) {
            *buf->cursor++ = '\\';
            *buf->cursor++ = escaped;
            buf->room -= 2;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // no other control character may stand raw in a JSON string; the
            // escape is written whole, with room left for the closing quote
            if (buf->room < 8) {
                break;
            }
            snprintf(buf->cursor, 7, "\\u%04x", static_cast<unsigned>(c));
            buf->cursor += 6;
            buf->room -= 6;
        } else {
            *buf->cursor++ = c;
            buf->room--;
        }
    }
    if (buf->room >= 2) {
        *buf->cursor++ = '"';
        buf->room--;
    }
    *buf->cursor = '\0';
}

void print_jsons_double(data_output *output, double data, const char * /*format*/)
{
    abuf *buf = jsons_buf(output);
    if (!std::isfinite(data)) {
        abuf_cat(buf, "null"); // JSON has no NaN or infinity
        return;
    }
    if (data > 1e7 || data < 0.0001) {
        abuf_printf(buf, "%g", data);
        return;
    }
    // Five decimals, then drop trailing zeros but keep one after the point.
    char num[64];
    int len = snprintf(num, sizeof(num), "%.5f", data);
    while (len >= 2 && num[len - 1] == '0' && num[len - 2] != '.') {
        num[--len] = '\0';
    }
    abuf_printf(buf, "%s", num);
}

void print_jsons_int(data_output *output, int data, const char * /*format*/)
{
    abuf_printf(jsons_buf(output), "%d", data);
}

// Writes one object, for the top record and for nested ones alike; a null record gives {}.
// Repeated keys are written as often as they occur.
void print_jsons_data(data_output *output, data_record *data, const char * /*format*/)
{
    abuf *buf = jsons_buf(output);
    abuf_cat(buf, "{");
    for (data_record *elem = data; elem; elem = elem->next) {
        if (elem != data) {
            abuf_cat(buf, ",");
        }
        print_jsons_string(output, elem->key, nullptr);
        abuf_cat(buf, ":");
        print_value(output, elem->type, elem->value, elem->format);
    }
    abuf_cat(buf, "}");
}
} // namespace

// Renders into `dst` and returns the number of bytes used, worked out from the room left over. The
// output struct lives only for this call, so its callbacks are invoked directly without start or
// free.
size_t data_print_jsons(data_record *data, char *dst, size_t len)
{
    data_output_jsons jsons = {
            .output = {
                    .print_data = print_jsons_data,
                    .print_array = print_jsons_array,
                    .print_string = print_jsons_string,
                    .print_double = print_jsons_double,
                    .print_int = print_jsons_int,
            },
    };
    abuf_init(&jsons.msg, dst, len);
    // Leaves an empty text even if nothing fits, and keeps a zero-length buffer from being written
    // to.
    if (len > 0) {
        dst[0] = '\0';
    }
    print_jsons_data(&jsons.output, data, nullptr);
    return len - jsons.msg.room;
}

namespace {
// An upper bound of the rendered size, so that one rendering into a buffer
// of that size can never be cut. Every byte of a string counts six times,
// the longest escape form ("\u00XX").
size_t jsons_string_bound(const char *str)
{
    return 6 * strlen(str ? str : "") + 2;
}

size_t jsons_value_bound(data_type type, data_value value);

size_t jsons_record_bound(data_record *data)
{
    size_t size = 2; // braces
    for (data_record *elem = data; elem; elem = elem->next) {
        size += 2 + jsons_string_bound(elem->key) + jsons_value_bound(elem->type, elem->value);
    }
    return size;
}

size_t jsons_value_bound(data_type type, data_value value)
{
    // "%g" and "%.5f" of a value within 1e7 stay below 32 characters
    constexpr size_t NUMBER_BOUND = 32;
    switch (type) {
    case VT_RECORD:
        return jsons_record_bound(static_cast<data_record *>(value.v_ptr));
    case VT_INT:
    case VT_DOUBLE:
        return NUMBER_BOUND;
    case VT_STRING:
        return jsons_string_bound(static_cast<const char *>(value.v_ptr));
    case VT_ARRAY: {
        auto *array = static_cast<struct data_array *>(value.v_ptr);
        size_t size = 2;
        if (!array) {
            return size;
        }
        const data_meta_type &meta = dmt[array->type];
        for (int i = 0; i < array->count; ++i) {
            data_value elem = {};
            if (meta.array_is_boxed) {
                elem.v_ptr = static_cast<void **>(array->values)[i];
            } else {
                memcpy(&elem, static_cast<char *>(array->values) + meta.array_element_size * static_cast<size_t>(i),
                        meta.array_element_size);
            }
            size += 1 + jsons_value_bound(array->type, elem);
        }
        return size;
    }
    default:
        return 0;
    }
}
} // namespace

bool data_print_jsons_string(data_record *data, std::string &out)
{
    out.clear();
    try {
        out.resize(jsons_record_bound(data) + 1);
    } catch (std::bad_alloc const &) {
        WARN_MALLOC("data_print_jsons_string");
        return false;
    }
    out.resize(data_print_jsons(data, out.data(), out.size()));
    return true;
}
