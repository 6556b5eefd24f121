// The flexible general-purpose decoder. A user who has found the line code
// and timings of an unknown transmitter (the pulse analyzer prints them)
// describes it with -X and gets its rows printed as hex, optionally filtered
// by length, repetition, a pattern or a preamble, re-coded (inverted,
// reflected, symbol, UART or differential Manchester decoded) and split into
// named fields.
#include "devices/flex.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "decoder_util.h"
#include "help_texts.h"
#include "logger.h"
#include "optparse.h"
#include "term_ctl.h"
#include "util.h"

namespace {

// parse_symbol keeps a symbol's length in the low 5 bits of a 32-bit word and its bits above that,
// which leaves 32 - 5 = 27 bits for the symbol itself.
constexpr unsigned SYMBOL_MAX_BITS = 27;
constexpr const char *DISPLAY_NAME_FORMAT = "General purpose decoder '%s'";

struct modulation_name {
    const char *name;
    unsigned code;
};

// The codes come from the decoder headers. None of them may be 0, because lookup_modulation
// returns 0 for a name it does not find and check_complete takes 0 as "not given".
constexpr modulation_name modulation_names[] = {
        {"OOK_MC_ZEROBIT", OOK_MC_ZEROBIT},
        {"OOK_PCM", OOK_PCM},
        {"OOK_RZ", OOK_RZ},
        {"OOK_PPM", OOK_PPM},
        {"OOK_PWM", OOK_PWM},
        {"OOK_DMC", OOK_DMC},
        {"OOK_PIWM_RAW", OOK_PIWM_RAW},
        {"OOK_PIWM_DC", OOK_PIWM_DC},
        {"OOK_MC_OSV1", OOK_MC_OSV1},
        {"FSK_PCM", FSK_PCM},
        {"FSK_PWM", FSK_PWM},
        {"FSK_MC_ZEROBIT", FSK_MC_ZEROBIT},
};

// Compares without regard to case, so "ook_pcm" finds OOK_PCM. The whole name has to match; a
// prefix is not enough.
unsigned lookup_modulation(const char *name)
{
    for (const modulation_name &m : modulation_names) {
        if (strcasecmp(name, m.name) == 0) {
            return m.code;
        }
    }
    return 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole non-negative decimal number and nothing else. Timings, counts and
// flags are all such numbers; a sign, a fraction or a stray letter is a
// mistake worth telling rather than a value to guess.
bool read_decimal(const char *text, unsigned *out)
{
    // An empty text ends here too, since its NUL is not a digit.
    if (!is_digit(*text)) {
        return false;
    }
    unsigned long long v = 0;
    for (; *text; ++text) {
        if (!is_digit(*text)) {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(*text - '0');
        // Checked after each digit, so v is at most ten times INT_MAX plus 9 before the test and
        // cannot wrap however long the text is. The limit also lets callers cast the result to
        // int: 2147483647 passes, 2147483648 is refused.
        if (v > INT_MAX) {
            return false;
        }
    }
    *out = static_cast<unsigned>(v);
    return true;
}

// Bit positions and map keys are also written in "0x" hex or leading-0 octal.
bool read_c_number(const char *text, char **end, long long *out)
{
    const char *digits = *text == '-' ? text + 1 : text;
    // strtoll would skip leading blanks, accept a "+" and return 0 for a text without digits, all
    // without setting errno. Asking for a digit first turns those cases into errors.
    if (!is_digit(*digits)) {
        return false;
    }
    // strtoll sets errno when the number is out of range but does not reset it on success, so an
    // old value would look like a failure.
    errno = 0;
    // Base 0 picks the base from the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10. The
    // end pointer is handed on, as each caller has its own rule for what may follow the number.
    long long v = strtoll(text, end, 0);
    if (errno != 0) {
        return false;
    }
    *out = v;
    return true;
}

// Digits of a printf width or precision, which must fit an int.
bool skip_format_number(const char **p)
{
    long long v = 0;
    // Having no digits at all is fine, so "%d" and "%.d" both pass. The pointer stops at the first
    // character that is not a digit.
    while (is_digit(**p)) {
        v = v * 10 + (**p - '0');
        if (v > INT_MAX) {
            return false;
        }
        ++*p;
    }
    return true;
}

// The getter's format is handed to printf with one int: it may hold exactly
// one conversion of an int (d i u x X o c) with flags, width and precision,
// and literal text with %%. Any other conversion would read an argument that
// is not there, and flag combinations the C library leaves undefined are
// refused as well.
bool valid_value_format(const char *format)
{
    int conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        // For "%%" the pointer rests on the second "%" and the loop's own step moves past it, so
        // it is not taken for the start of a conversion.
        if (*p == '%') {
            continue;
        }
        bool alternate = false;
        bool zero_pad = false;
        // strchr also finds the terminating NUL of its list, so *p has to be tested first. Without
        // that test a format ending in its flags would be read past its end.
        while (*p && strchr("-+ #0", *p)) {
            alternate = alternate || *p == '#';
            zero_pad = zero_pad || *p == '0';
            ++p;
        }
        if (!skip_format_number(&p)) {
            return false;
        }
        bool precision = false;
        if (*p == '.') {
            precision = true;
            ++p;
            if (!skip_format_number(&p)) {
                return false;
            }
        }
        char c = *p;
        // A lone "%" at the end stops here on the NUL. Length modifiers and "*" are refused as
        // well: "%ld" expects a long and "%*d" takes a second argument for its width.
        if (!c || !strchr("diuxXoc", c)) {
            return false;
        }
        // C defines the "#" flag among these conversions for o, x and X, and leaves it undefined
        // for the others.
        if (alternate && !strchr("oxX", c)) {
            return false;
        }
        if (c == 'c' && (zero_pad || precision)) {
            return false;
        }
        ++conversions;
    }
    // "%%" alone counts 0 and "%d/%d" counts 2; both are refused, because one int is passed along
    // with the format.
    return conversions == 1;
}

// Row bytes live in one contiguous array; a long row runs on into the slots
// after it, so rows are addressed through the whole storage.
uint8_t *row_bytes(bitbuffer *bits, unsigned row)
{
    return reinterpret_cast<uint8_t *>(bits->row_data) + static_cast<size_t>(row) * BITBUFFER_ROW_BYTES;
}

// A row's bit count, cut to what its storage can hold.
unsigned row_length(const bitbuffer *bits, unsigned row)
{
    // Row 0 may use the whole storage and the last row just its own slot. The row index has to be
    // below BITBUFFER_MAX_ROWS, or the subtraction wraps.
    unsigned cap = (BITBUFFER_MAX_ROWS - row) * BITBUFFER_ROW_BITS;
    unsigned len = bits->bits_per_row[row];
    return len < cap ? len : cap;
}

unsigned row_count(const bitbuffer *bits)
{
    // Loops over rows and arrays with BITBUFFER_MAX_ROWS elements rely on this cap.
    return bits->num_rows < BITBUFFER_MAX_ROWS ? bits->num_rows : BITBUFFER_MAX_ROWS;
}

// Replaces a row's content with `len` bits from `src` (no longer than the row
// was), leaving zeros behind its new end.
void replace_row(bitbuffer *bits, unsigned row, const uint8_t *src, unsigned len)
{
    uint8_t *dst = row_bytes(bits, row);
    // The old length decides how much to clear, so this has to run before bits_per_row is
    // overwritten below. src must not point into the row itself, since the row is zeroed before
    // the copy.
    memset(dst, 0, (row_length(bits, row) + 7) / 8);
    memcpy(dst, src, (len + 7) / 8);
    bits->bits_per_row[row] = static_cast<uint16_t>(len);
}

// Bits past the end of the row read as 0.
int row_bit(const uint8_t *row, unsigned row_bits, unsigned long long pos)
{
    if (pos >= row_bits) {
        return 0;
    }
    // Bits count from the most significant end of each byte: position 0 is 0x80 of byte 0, and
    // position 10 is in byte 1, shifted down by 7 - 2 = 5.
    return (row[pos / 8] >> (7 - pos % 8)) & 1;
}

// Lower-case hex, two digits per byte, after an optional "{bits}" prefix.
char *row_hex(const uint8_t *row, unsigned len, bool with_length)
{
    static constexpr char digits[] = "0123456789abcdef";
    unsigned num_bytes = (len + 7) / 8;
    // The 16 extra bytes cover the longest prefix, two braces and ten digits, and the closing NUL,
    // 13 in all. A row of 12 bits holding a5 f0 becomes "{12}a5f0". The caller releases the text
    // with free().
    size_t size = 2 * static_cast<size_t>(num_bytes) + 16;
    char *text = static_cast<char *>(malloc(size));
    if (!text) {
        WARN_MALLOC("flex_decode");
        return nullptr;
    }
    char *p = text;
    if (with_length) {
        p += snprintf(text, size, "{%u}", len);
    }
    for (unsigned i = 0; i < num_bytes; ++i) {
        *p++ = digits[row[i] >> 4];
        *p++ = digits[row[i] & 0x0f];
    }
    *p = '\0';
    return text;
}

// Parses one specification. Texts are left in place in a working copy of the
// specification (cut with NULs) and moved into the parameter block once the
// whole specification has proved good.
struct spec_parse {
    FILE *err;
    // Both this and params are filled item by item and copied out by build, so a specification
    // that fails halfway leaves the caller's decoder as it was.
    r_decoder settings;
    flex_spec params;
    // Count of filled slots in params.getters, which is also the index of the next free one.
    unsigned num_getters;
};

// Returns false in every case, so a parser can report and give up in one statement. The attribute
// lets the compiler check the arguments against the format.
bool fail(spec_parse *st, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool fail(spec_parse *st, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(st->err, format, ap);
    va_end(ap);
    return false;
}

// "bits", "bits>" and "bits<" (and likewise rows and repeats); the item
// bits>=n arrives as key "bits>" and value n. No value sets 0.
bool parse_range(spec_parse *st, const char *key, const char *val, const char *base, uint32_t *min, uint32_t *max, bool *matched)
{
    size_t n = strlen(base);
    // A key that belongs to someone else returns true with *matched unchanged, and parse_item goes
    // on looking. False is kept for a key of this range whose number is bad.
    if (strncasecmp(key, base, n) != 0) {
        return true;
    }
    char op = key[n];
    // Keys that merely start with the base word, such as "bitsx" or "bits>>", are not taken here
    // and end up as unknown keywords.
    if ((op != '\0' && op != '>' && op != '<') || (op != '\0' && key[n + 1] != '\0')) {
        return true;
    }
    *matched = true;
    unsigned v = 0;
    if (val && !read_decimal(val, &v)) {
        return fail(st, "Bad flex spec, bad number for \"%s\" (%s)!\n", key, val);
    }
    // "bits=40" sets both ends to 40, "bits>=40" the minimum alone and "bits<=40" the maximum
    // alone. flex_callback reads a maximum of 0 as no upper limit.
    if (op != '<') {
        *min = v;
    }
    if (op != '>') {
        *max = v;
    }
    return true;
}

// "1:on 2:off": entries separated by blanks, a number, a colon (blanks
// allowed around it) and a value running to the next blank.
bool parse_map(spec_parse *st, char *body, flex_field *getter, const char *text)
{
    auto bad = [st, text] { return fail(st, "Bad flex spec, \"get\" bad value map (%s)!\n", text); };
    unsigned n = 0;
    char *p = body;
    for (;;) {
        while (is_blank(*p)) {
            ++p;
        }
        // Reached after the last entry, and also for an empty map, which is accepted and leaves
        // the getter without mappings.
        if (!*p) {
            return true;
        }
        // Tested before an entry is read, so a full table is fine. It then has no empty entry to
        // mark its end, and render_getters stops at the end of the array instead.
        if (n >= FLEX_MAP_ENTRIES) {
            return fail(st, "Bad flex spec, \"get\" value map may have up to %u entries!\n", FLEX_MAP_ENTRIES);
        }
        long long key = 0;
        char *end = nullptr;
        // The range joins signed and unsigned 32-bit values, from INT_MIN up to 0xffffffff, so a
        // user can write a key either way.
        if (!read_c_number(p, &end, &key) || key < INT_MIN || key > UINT32_MAX) {
            return bad();
        }
        p = end;
        while (is_blank(*p)) {
            ++p;
        }
        if (*p != ':') {
            return bad();
        }
        ++p;
        while (is_blank(*p)) {
            ++p;
        }
        char *value = p;
        while (*p && !is_blank(*p)) {
            ++p;
        }
        if (p == value) {
            return bad();
        }
        // Cuts the value off and steps past the cut. At the end of the text p stays on the NUL,
        // which ends the loop on its next round.
        if (*p) {
            *p++ = '\0';
        }
        // keys up to 0xffffffff match a full 32-bit value, which reads as a negative int
        getter->value_map[n].key = key < 0 ? static_cast<int>(key) : static_cast<int>(static_cast<uint32_t>(key));
        // Points into the working copy of the specification; build gives it a lasting copy.
        getter->value_map[n].value = value;
        ++n;
    }
}

bool parse_getter_part(spec_parse *st, char *part, flex_field *getter, const char *text)
{
    // An empty part, as between two colons in a row, is skipped.
    if (!*part) {
        return true;
    }
    if (*part == '@') {
        long long pos = 0;
        char *end = nullptr;
        // Nothing may follow the number. The upper limit makes the cast to int below lossless and
        // keeps the position inside the largest bit buffer.
        if (!read_c_number(part + 1, &end, &pos) || *end != '\0' || pos < 0 || pos >= BITBUFFER_MAX_BITS) {
            return fail(st, "Bad flex spec, \"get\" bit position out of range (%s)!\n", text);
        }
        getter->first_bit = static_cast<int>(pos);
        return true;
    }
    // A part that begins with a digit is read as a mask, so a getter's name cannot start with one.
    if (is_digit(*part) || *part == '{') {
        // parse_bits accepts patterns up to the longer match limit, so the buffer has that size
        // and the getter's own limit is tested afterwards.
        uint8_t mask[FLEX_PATTERN_BYTES];
        unsigned bits = 0;
        if (!parse_bits(part, mask, &bits, st->err)) {
            return false;
        }
        if (bits > FLEX_GETTER_MAX_BITS) {
            return fail(st, "Bad flex spec, getter mask may have up to %u bits (%u found)!\n", FLEX_GETTER_MAX_BITS, bits);
        }
        uint32_t value = 0;
        // Folds the row into a number with its first bit on top: a mask of the bits 11110000 gives
        // mask_bits 8 and mask_value 0xf0. The width is kept separately because an all-zero mask
        // is valid and means something else in render_getters.
        for (unsigned i = 0; i < bits; ++i) {
            value = value << 1 | static_cast<uint32_t>(row_bit(mask, bits, i));
        }
        getter->mask_bits = bits;
        getter->mask_value = value;
        return true;
    }
    if (*part == '%') {
        if (!valid_value_format(part)) {
            return fail(st, "Bad flex spec, \"get\" format needs exactly one integer conversion (%s)!\n", part);
        }
        getter->value_format = part;
        return true;
    }
    // Whatever is left is the name. If there are several such parts, the last one stands.
    getter->name = part;
    return true;
}

// Getter text: ":"-separated parts, each known by its first character:
// "@" position, a digit or "{" mask, "%" format, "[" value map, else the name.
bool parse_getter(spec_parse *st, char *text)
{
    // Tested before anything is parsed, so the store at the end of this function has a free slot.
    if (st->num_getters >= FLEX_MAX_GETTERS) {
        return fail(st, "Maximum getter slots exceeded (%d)!\n", FLEX_MAX_GETTERS);
    }
    flex_field getter{};
    // kept whole for the messages, before the parts are cut apart
    std::unique_ptr<char, decltype(&free)> whole(strdup(text), &free);
    if (!whole) {
        FATAL_STRDUP("flex_create_device");
    }

    char *p = text;
    while (p && *p) {
        char *next = nullptr;
        if (*p == '[') {
            // a map holds colons of its own: it runs to the closing bracket
            char *close = strchr(p, ']');
            // The bracket has to close the part. Text between "]" and the next colon is an error,
            // not something to drop silently.
            if (!close || (close[1] != ':' && close[1] != '\0')) {
                return fail(st, "Bad flex spec, \"get\" bad value map (%s)!\n", whole.get());
            }
            if (close[1] == ':') {
                next = close + 2;
            }
            *close = '\0';
            if (!parse_map(st, p + 1, &getter, whole.get())) {
                return false;
            }
        }
        else {
            char *colon = strchr(p, ':');
            if (colon) {
                *colon = '\0';
                next = colon + 1;
            }
            if (!parse_getter_part(st, p, &getter, whole.get())) {
                return false;
            }
        }
        p = next;
    }

    if (!getter.name || !*getter.name) {
        return fail(st, "Bad flex spec, \"get\" missing name!\n");
    }
    // a getter without mask bits would end the getter list and hide itself
    // and every getter after it
    if (getter.mask_bits == 0) {
        return fail(st, "Bad flex spec, \"get\" missing mask (%s)!\n", whole.get());
    }
    // a mask value reads from its highest to its lowest set bit
    unsigned span = getter.mask_bits;
    // __builtin_clz and __builtin_ctz are undefined for 0, so an all-zero mask keeps its full
    // width as span. For 0x0f0 the highest set bit is 7 and the lowest 4, giving a span of 4 bits
    // read from first_bit on.
    if (getter.mask_value) {
        span = static_cast<unsigned>(31 - __builtin_clz(getter.mask_value) - __builtin_ctz(getter.mask_value) + 1);
    }
    if (static_cast<unsigned long long>(getter.first_bit) + span > BITBUFFER_MAX_BITS) {
        return fail(st, "Bad flex spec, \"get\" bit position out of range (%s)!\n", whole.get());
    }
    // Stored as the last step, so a getter that fails a check does not take up a slot.
    st->params.getters[st->num_getters++] = getter;
    return true;
}

bool parse_item(spec_parse *st, char *key, char *val)
{
    // Matches the whole key, ignoring case, against a short name and an optional long one.
    auto is = [key](const char *a, const char *b = nullptr) {
        return strcasecmp(key, a) == 0 || (b && strcasecmp(key, b) == 0);
    };

    // Shared by the three range calls: it tells "this key was a range" apart from "no error so
    // far", which is all that their return value says.
    bool matched = false;
    if (!parse_range(st, key, val, "bits", &st->params.bits_min, &st->params.bits_max, &matched)
            || !parse_range(st, key, val, "rows", &st->params.rows_min, &st->params.rows_max, &matched)
            || !parse_range(st, key, val, "repeats", &st->params.repeats_min, &st->params.repeats_max, &matched)) {
        return false;
    }
    if (matched) {
        return true;
    }

    struct flag_key {
        const char *name;
        int *flag;
    };
    const flag_key flags[] = {
            {"invert", &st->params.invert},
            {"reflect", &st->params.reflect},
            {"unique", &st->params.unique},
            {"countonly", &st->params.countonly},
            {"decode_uart", &st->params.decode_uart},
            {"decode_dm", &st->params.decode_dm},
    };
    for (const flag_key &f : flags) {
        if (is(f.name)) {
            unsigned v = 1;
            // The bare word switches the flag on, and "unique=0" switches it off again.
            if (val && !read_decimal(val, &v)) {
                return fail(st, "Bad flex spec, bad number for \"%s\" (%s)!\n", key, val);
            }
            *f.flag = static_cast<int>(v);
            return true;
        }
    }

    struct timing_key {
        const char *name;
        const char *alias;
        float *timing;
    };
    const timing_key timings[] = {
            {"s", "short", &st->settings.short_us},
            {"l", "long", &st->settings.long_us},
            {"y", "sync", &st->settings.sync_us},
            {"g", "gap", &st->settings.gap_us},
            {"r", "reset", &st->settings.reset_us},
            {"t", "tolerance", &st->settings.tolerance_us},
    };
    // A key missing from this list is refused before its own branch is reached, so a new key needs
    // an entry here as well as a branch below.
    bool known = is("n", "name") || is("m", "modulation") || is("prio", "priority") || is("match") || is("preamble")
            || is("symbol_zero") || is("symbol_one") || is("symbol_sync") || is("get");
    for (const timing_key &t : timings) {
        known = known || is(t.name, t.alias);
    }
    if (!known) {
        return fail(st, "Bad flex spec, unknown keyword (%s)!\n", key);
    }
    // Every key from here on names something that has no default to fall back on.
    if (!val) {
        return fail(st, "Bad flex spec, missing value for \"%s\"!\n", key);
    }

    for (const timing_key &t : timings) {
        if (is(t.name, t.alias)) {
            unsigned v;
            if (!read_decimal(val, &v)) {
                return fail(st, "Bad flex spec, bad number for \"%s\" (%s)!\n", key, val);
            }
            *t.timing = static_cast<float>(v);
            return true;
        }
    }
    if (is("n", "name")) {
        st->params.name = val;
        return true;
    }
    if (is("m", "modulation")) {
        st->settings.modulation = lookup_modulation(val);
        // A name that is not in the table arrives as 0 and is reported here, apart from the case
        // where no modulation was given at all.
        if (!st->settings.modulation) {
            return fail(st, "Bad flex spec, unknown modulation!\n");
        }
        return true;
    }
    if (is("prio", "priority")) {
        unsigned v;
        if (!read_decimal(val, &v)) {
            return fail(st, "Bad flex spec, bad number for \"%s\" (%s)!\n", key, val);
        }
        st->settings.priority = v;
        return true;
    }
    if (is("match")) {
        return parse_bits(val, st->params.match_pattern, &st->params.match_length, st->err);
    }
    if (is("preamble")) {
        return parse_bits(val, st->params.preamble_pattern, &st->params.preamble_length, st->err);
    }
    if (is("symbol_zero")) {
        return parse_symbol(val, &st->params.symbol_zero, st->err);
    }
    if (is("symbol_one")) {
        return parse_symbol(val, &st->params.symbol_one, st->err);
    }
    if (is("symbol_sync")) {
        return parse_symbol(val, &st->params.symbol_sync, st->err);
    }
    // "get" is the one known key not handled above. A key added to the known list without a branch
    // of its own would be parsed as a getter here.
    return parse_getter(st, val);
}

// Runs once all items are read, since they may come in any order. A zero counts as not given, so
// "s=0" is reported as a missing short width.
bool check_complete(spec_parse *st)
{
    unsigned mod = st->settings.modulation;
    if (!st->params.name || !*st->params.name) {
        return fail(st, "Bad flex spec, missing name!\n");
    }
    if (!mod) {
        return fail(st, "Bad flex spec, missing modulation!\n");
    }
    if (st->settings.short_us == 0) {
        return fail(st, "Bad flex spec, missing short width!\n");
    }
    // The two zero-bit Manchester modulations are the ones accepted without a long width.
    if (st->settings.long_us == 0 && mod != OOK_MC_ZEROBIT && mod != FSK_MC_ZEROBIT) {
        return fail(st, "Bad flex spec, missing long width!\n");
    }
    if (st->settings.reset_us == 0) {
        return fail(st, "Bad flex spec, missing reset limit!\n");
    }
    if (st->settings.tolerance_us == 0 && (mod == OOK_PIWM_RAW || mod == OOK_DMC || mod == OOK_PIWM_DC)) {
        return fail(st, "Bad flex spec, missing tolerance limit!\n");
    }
    // Zero and one symbols are needed as a pair. flex_callback looks at symbol_zero alone to
    // decide whether to decode symbols and then uses both. The sync symbol stays optional.
    if (st->params.symbol_zero && !st->params.symbol_one) {
        return fail(st, "Bad flex spec, symbol-one missing!\n");
    }
    if (st->params.symbol_one && !st->params.symbol_zero) {
        return fail(st, "Bad flex spec, symbol-zero missing!\n");
    }
    return true;
}

// Counts the closing NUL, and nothing for an absent text. This has to agree with what the put
// helper in build writes, or the block would be too small.
size_t text_size(const char *text)
{
    return text ? strlen(text) + 1 : 0;
}

// Moves the parameters and their texts into one block.
flex_parse_result build(spec_parse *st, r_decoder *decoder)
{
    // The format's own "%s" is counted too, so this is two bytes more than the finished name
    // needs.
    size_t display_size = strlen(DISPLAY_NAME_FORMAT) + strlen(st->params.name) + 1;
    size_t texts = text_size(st->params.name) + display_size;
    for (unsigned i = 0; i < st->num_getters; ++i) {
        const flex_field &g = st->params.getters[i];
        texts += text_size(g.name) + text_size(g.value_format);
        for (const flex_map &m : g.value_map) {
            texts += text_size(m.value);
        }
    }

    // The texts follow the parameters in the same allocation, so a single free of instance_ctx
    // releases everything.
    auto *block = static_cast<flex_spec *>(calloc(1, sizeof(flex_spec) + texts));
    if (!block) {
        WARN_CALLOC("flex_create_device");
        return FLEX_PARSE_NO_MEMORY;
    }
    *block = st->params;
    char *w = reinterpret_cast<char *>(block + 1);
    // Copies a text to the write position and moves that on. A null stays null, which
    // render_getters depends on for a missing format and for the end of a value map.
    auto put = [&w](const char *text) -> const char * {
        if (!text) {
            return nullptr;
        }
        size_t n = strlen(text) + 1;
        memcpy(w, text, n);
        const char *placed = w;
        w += n;
        return placed;
    };
    block->name = put(st->params.name);
    char *display_name = w;
    snprintf(display_name, display_size, DISPLAY_NAME_FORMAT, st->params.name);
    w += strlen(display_name) + 1;
    // The struct copy above still points into the working copy of the specification, which is
    // freed when parse returns. Each pointer is replaced by one into the block.
    for (unsigned i = 0; i < st->num_getters; ++i) {
        flex_field &g = block->getters[i];
        g.name = put(g.name);
        g.value_format = put(g.value_format);
        for (flex_map &m : g.value_map) {
            m.value = put(m.value);
        }
    }

    // The list needs room for 5 common names, 2 more and the getters in unique mode, and the
    // closing null: 8 slots plus one for each getter.
    unsigned f = 0;
    for (const char *key : {"model", "count", "num_rows", "rows", "codes"}) {
        block->fields[f++] = key;
    }
    // Getter values are fields of the top record in unique mode only. Otherwise they sit inside
    // the records of the "rows" array and are not listed.
    if (block->unique) {
        block->fields[f++] = "len";
        block->fields[f++] = "data";
        for (unsigned i = 0; i < st->num_getters; ++i) {
            block->fields[f++] = block->getters[i].name;
        }
    }
    block->fields[f] = nullptr;

    // The decoder is first written to here, when nothing can fail any more.
    decoder->name = display_name;
    decoder->modulation = st->settings.modulation;
    decoder->short_us = st->settings.short_us;
    decoder->long_us = st->settings.long_us;
    decoder->reset_us = st->settings.reset_us;
    decoder->gap_us = st->settings.gap_us;
    decoder->sync_us = st->settings.sync_us;
    decoder->tolerance_us = st->settings.tolerance_us;
    decoder->priority = st->settings.priority;
    decoder->decode_cb = &flex_callback;
    decoder->fields = block->fields;
    // The block now belongs to the decoder, whose name and field list point into it, so it has to
    // live as long as the decoder is used.
    decoder->instance_ctx = block;
    return FLEX_PARSE_OK;
}

flex_parse_result parse(spec_parse *st, const char *spec, r_decoder *decoder)
{
    // getkwargs and the item parsers cut their text apart with NULs, so they work on a copy. The
    // parsed texts point into it, and build has to finish before it is released at the end of this
    // function. A null specification is handled as an empty one.
    std::unique_ptr<char, decltype(&free)> copy(strdup(spec ? spec : ""), &free);
    if (!copy) {
        FATAL_STRDUP("flex_create_device");
    }

    char *rest = copy.get();
    char *key;
    char *val;
    while (getkwargs(&rest, &key, &val)) {
        key = remove_ws(key);
        val = trim_ws(val);
        // Skips empty items, such as one left by a trailing comma.
        if (!*key) {
            continue;
        }
        if (!parse_item(st, key, val)) {
            return FLEX_PARSE_BAD_SPEC;
        }
    }

    // A row shorter than the match pattern cannot contain it, so the minimum length is raised to
    // let flex_callback drop such rows early.
    if (st->params.bits_min < st->params.match_length) {
        st->params.bits_min = st->params.match_length;
    }
    // With a minimum length set, at least one row has to satisfy it, even if the user gave no
    // repeat count.
    if (st->params.bits_min != 0 && st->params.repeats_min == 0) {
        st->params.repeats_min = 1;
    }
    if (!check_complete(st)) {
        return FLEX_PARSE_BAD_SPEC;
    }
    return build(st, decoder);
}

bool is_help_request(const char *spec)
{
    if (!spec || !*spec || strcmp(spec, "?") == 0) {
        return true;
    }
    size_t len = strlen(spec);
    // Any beginning of "help" will do, in either case: "h", "HE" and "help" all ask for help. The
    // length test keeps out longer words such as "helper".
    return len <= 4 && strncasecmp(spec, "help", len) == 0;
}

// Searches every row for `pattern`; returns the rows where it ends inside
// the row, with their match positions.
unsigned find_in_rows(const bitbuffer *bits, const uint8_t *pattern, unsigned pattern_bits, unsigned *positions, int *first)
{
    unsigned found = 0;
    *first = -1;
    for (unsigned r = 0; r < row_count(bits); ++r) {
        unsigned pos = bitbuffer_search(bits, r, 0, pattern, pattern_bits);
        // Recorded for rows without a match too, since the preamble step tests each row's position
        // again. The caller's array needs one element for each row.
        positions[r] = pos;
        if (pos < row_length(bits, r)) {
            ++found;
            if (*first < 0) {
                *first = static_cast<int>(r);
            }
        }
    }
    return found;
}

data_record *make_codes_and_rows(data_record *data, bitbuffer *bits, const flex_spec *params)
{
    unsigned n = row_count(bits);
    data_record *rows[BITBUFFER_MAX_ROWS] = {};
    char *codes[BITBUFFER_MAX_ROWS] = {};
    for (unsigned r = 0; r < n; ++r) {
        unsigned len = row_length(bits, r);
        const uint8_t *b = row_bytes(bits, r);
        char *hex = row_hex(b, len, false);
        // The hex text is freed right after this call, so the record has to keep its own copy.
        rows[r] = data_make(
                "len", "", VT_INT, static_cast<int>(len),
                "data", "", VT_STRING, hex,
                nullptr);
        free(hex);
        // Getters read the raw row bits, not the hex text, so their values land in the same record
        // as the row they came from.
        rows[r] = render_getters(rows[r], b, len, params);
        codes[r] = row_hex(b, len, true);
    }
    // The word struct is needed because the type and the function that makes it share one name.
    struct data_array *row_array = data_array(static_cast<int>(n), VT_RECORD, rows);
    struct data_array *code_array = data_array(static_cast<int>(n), VT_STRING, codes);
    for (unsigned r = 0; r < n; ++r) {
        free(codes[r]);
    }
    // When the array was made it holds the row records and they must not be freed here. When it
    // failed they still belong to this function.
    if (!row_array) {
        for (unsigned r = 0; r < n; ++r) {
            data_free(rows[r]);
        }
    }
    return data_append(data,
            "num_rows", "", VT_INT, static_cast<int>(bits->num_rows),
            "rows", "", VT_ARRAY, row_array,
            "codes", "", VT_ARRAY, code_array,
            nullptr);
}

} // namespace

// Fills the decoder on FLEX_PARSE_OK and leaves it alone otherwise. Messages about the
// specification go to err, and the process carries on after a bad one, unlike in
// flex_create_device.
flex_parse_result flex_parse_spec(const char *spec, r_decoder *decoder, FILE *err)
{
    spec_parse st{err, {}, {}, 0};
    return parse(&st, spec, decoder);
}

// Meant for start-up: a help request ends the process with status 0 and a bad specification with
// status 1. A null result means that memory ran out. Otherwise the caller receives the decoder
// and, through instance_ctx, the parameter block.
r_decoder *flex_create_device(const char *spec)
{
    if (is_help_request(spec)) {
        term_help_printf("%s", help::flex_help_text);
        exit(0);
    }
    // Parsed into a local first, so the decoder itself is allocated once the specification is
    // known to be good.
    r_decoder definition{};
    switch (flex_parse_spec(spec, &definition, stderr)) {
    case FLEX_PARSE_OK:
        break;
    case FLEX_PARSE_BAD_SPEC:
        fprintf(stderr, "Use -X <spec> to add a general purpose decoder. For usage use -X help\n");
        exit(1);
    case FLEX_PARSE_NO_MEMORY:
        return nullptr;
    }
    auto *decoder = static_cast<r_decoder *>(calloc(1, sizeof(r_decoder)));
    if (!decoder) {
        WARN_CALLOC("flex_create_device");
        // The parameter block was already built and has no other owner, so it goes as well.
        free(definition.instance_ctx);
        return nullptr;
    }
    *decoder = definition;
    return decoder;
}

// Writes out and bit_count on success only. The buffer at out must have room for FLEX_PATTERN_BITS
// bits, rounded up to whole bytes.
bool parse_bits(const char *text, uint8_t *out, unsigned *bit_count, FILE *err)
{
    bitbuffer bits;
    bitbuffer_parse(&bits, text);
    if (bits.num_rows != 1) {
        fprintf(err, "Bad flex spec, \"match\", \"preamble\", and getter mask need exactly one bit row (%d found)!\n", bits.num_rows);
        return false;
    }
    unsigned n = bits.bits_per_row[0];
    if (n > FLEX_PATTERN_BITS) {
        fprintf(err, "Bad flex spec, \"match\", \"preamble\", and getter mask may have up to %u bits (%u found)!\n", FLEX_PATTERN_BITS, n);
        return false;
    }
    memcpy(out, bits.row_data[0], (n + 7) / 8);
    *bit_count = n;
    return true;
}

bool parse_symbol(const char *text, uint32_t *symbol, FILE *err)
{
    bitbuffer bits;
    bitbuffer_parse(&bits, text);
    if (bits.num_rows != 1) {
        fprintf(err, "Bad flex spec, \"symbol\" needs exactly one bit row (%d found)!\n", bits.num_rows);
        return false;
    }
    unsigned n = bits.bits_per_row[0];
    // A longer symbol would run into the low 5 bits, where its length is stored.
    if (n > SYMBOL_MAX_BITS) {
        fprintf(err, "Bad flex spec, \"symbol\" may have up to %u bits (%u found)!\n", SYMBOL_MAX_BITS, n);
        return false;
    }
    const uint8_t *b = bits.row_data[0];
    // The symbol's first bit goes to bit 31 and its length into the low 5 bits. The three bits 110
    // arrive as byte 0xc0 and give 0xc0000003.
    uint32_t v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16
            | static_cast<uint32_t>(b[2]) << 8 | b[3];
    // a 0-bit symbol stays 0, which means "not set"
    *symbol = n ? v | n : 0;
    return true;
}

// Adds one field for each getter and returns the record to use from then on, or null if adding
// failed. Positions beyond the row read as 0, so a short row still yields every field.
data_record *render_getters(data_record *record, const uint8_t *row, unsigned row_bits, const flex_spec *params)
{
    for (const flex_field &g : params->getters) {
        // The list has no count of its own: the first slot without mask bits ends it.
        if (g.mask_bits == 0) {
            break;
        }
        uint32_t value = 0;
        if (g.mask_value) {
            // The mask's highest set bit sits on first_bit; the row bits under
            // its set bits are packed together, most significant first.
            int top = 31 - __builtin_clz(g.mask_value);
            // With first_bit 8 and mask 0x5 the top bit is 2, so row bits 8 and 10 are read and
            // bit 9 is skipped. If both are 1 the value is 3, not 5, because the gap is closed up.
            for (int k = top; k >= 0; --k) {
                if (g.mask_value >> k & 1) {
                    unsigned long long pos = static_cast<unsigned long long>(g.first_bit) + static_cast<unsigned>(top - k);
                    value = value << 1 | static_cast<uint32_t>(row_bit(row, row_bits, pos));
                }
            }
        }
        else {
            // An all-zero mask selects by its width alone: 8 zero bits take 8 consecutive row bits
            // starting at first_bit.
            for (unsigned k = 0; k < g.mask_bits; ++k) {
                unsigned long long pos = static_cast<unsigned long long>(g.first_bit) + k;
                value = value << 1 | static_cast<uint32_t>(row_bit(row, row_bits, pos));
            }
        }
        // A 32-bit value with its top bit set turns negative here, 0xffffffff into -1. parse_map
        // converts its keys in the same way, so the two still compare equal.
        int number = static_cast<int>(value);

        const char *mapped = nullptr;
        for (const flex_map &m : g.value_map) {
            if (!m.value) {
                break;
            }
            if (m.key == number) {
                mapped = m.value;
                break;
            }
        }
        // The value map comes first, then the format, then the plain number. A value the map does
        // not list is therefore still shown, as a number.
        if (mapped) {
            record = data_append(record, g.name, "", VT_STRING, mapped, nullptr);
        }
        else if (g.value_format) {
            record = data_append(record, g.name, "", VT_FORMAT, g.value_format, VT_INT, number, nullptr);
        }
        else {
            record = data_append(record, g.name, "", VT_INT, number, nullptr);
        }
        if (!record) {
            return nullptr;
        }
    }
    return record;
}

// Stages run in a fixed order, each rewriting the rows for the next: length and repeat checks on
// the rows as received, then invert, reflect, match, preamble cut, symbols, UART and differential
// Manchester. Patterns are therefore compared with inverted and reflected bits, and getters see
// the result of the last stage.
int flex_callback(r_decoder *decoder, bitbuffer *bits)
{
    const auto *params = static_cast<const flex_spec *>(decoder->instance_ctx);
    unsigned num_rows = row_count(bits);

    if (num_rows == 0 || num_rows < params->rows_min || (params->rows_max && num_rows > params->rows_max)) {
        return DECODE_ABORT_LENGTH;
    }

    // Starts as the number of rows within the length limits. A match or preamble replaces it with
    // the number of rows that contain the pattern.
    int count = 0;
    for (unsigned r = 0; r < num_rows; ++r) {
        unsigned len = row_length(bits, r);
        if (len >= params->bits_min && (!params->bits_max || len <= params->bits_max)) {
            ++count;
        }
    }
    if (count == 0) {
        return DECODE_ABORT_LENGTH;
    }

    // Picks the row that unique mode prints, unless a match or preamble below chooses another one.
    int selected = bitbuffer_find_repeated_row(bits, params->repeats_min, params->bits_min);
    if (selected < 0) {
        return DECODE_ABORT_EARLY;
    }

    if (params->invert) {
        bitbuffer_invert(bits);
    }
    if (params->reflect) {
        for (unsigned r = 0; r < num_rows; ++r) {
            reflect_bytes(row_bytes(bits, r), (row_length(bits, r) + 7) / 8);
        }
    }

    unsigned positions[BITBUFFER_MAX_ROWS];
    // The match only filters and selects. The rows stay whole, so the pattern remains in the
    // output, unlike a preamble.
    if (params->match_length) {
        int first;
        unsigned found = find_in_rows(bits, params->match_pattern, params->match_length, positions, &first);
        if (!found) {
            return DECODE_FAIL_SANITY;
        }
        count = static_cast<int>(found);
        selected = first;
    }

    // Each stage builds its output here and then copies it over the row, because replace_row
    // clears the row before it writes.
    uint8_t scratch[BITBUFFER_STORAGE_BYTES];
    if (params->preamble_length) {
        int first;
        unsigned found = find_in_rows(bits, params->preamble_pattern, params->preamble_length, positions, &first);
        if (!found) {
            return DECODE_FAIL_SANITY;
        }
        for (unsigned r = 0; r < num_rows; ++r) {
            unsigned len = row_length(bits, r);
            // Rows without the preamble are left uncut but still appear in the full listing.
            if (positions[r] >= len) {
                continue;
            }
            // the match ends inside the row, so the rest is never negative
            unsigned start = positions[r] + params->preamble_length;
            // With a match at bit 10, a 16-bit preamble and a row of 64 bits, start is 26 and 38
            // bits remain. A preamble that ends exactly at the end of the row leaves an empty row.
            unsigned rest = len - start;
            bitbuffer_extract_bytes(bits, r, start, scratch, rest);
            replace_row(bits, r, scratch, rest);
        }
        // Replaces the result of an earlier match, so with both given the preamble decides the
        // count and the selected row.
        count = static_cast<int>(found);
        selected = first;
    }

    if (params->symbol_zero) {
        for (unsigned r = 0; r < num_rows; ++r) {
            // Cleared for each row so that no bits of the row before are left behind the new ones.
            memset(scratch, 0, sizeof(scratch));
            unsigned n = extract_bits_symbols(row_bytes(bits, r), 0, row_length(bits, r),
                    params->symbol_zero, params->symbol_one, params->symbol_sync, scratch, sizeof(scratch));
            replace_row(bits, r, scratch, n);
        }
    }

    if (params->decode_uart) {
        for (unsigned r = 0; r < num_rows; ++r) {
            unsigned n = extract_bytes_uart(row_bytes(bits, r), 0, row_length(bits, r), scratch, sizeof(scratch));
            // The extractor counts bytes while rows are measured in bits. A UART frame spends
            // extra bits on start and stop, so the result fits in the row it came from.
            replace_row(bits, r, scratch, 8 * n);
        }
    }

    if (params->decode_dm) {
        bitbuffer decoded;
        for (unsigned r = 0; r < num_rows; ++r) {
            // Emptied for each row, so the decoded bits are found in row 0 of this buffer
            // whichever row is being decoded.
            bitbuffer_clear(&decoded);
            unsigned len = row_length(bits, r);
            bitbuffer_differential_manchester_decode(bits, r, 0, &decoded, len);
            replace_row(bits, r, row_bytes(&decoded, 0), row_length(&decoded, 0));
        }
    }

    // Logged after all re-coding, so the log shows the same bits that the output and the getters
    // use.
    if (decoder->verbose) {
        decoder_log_bitbuffer(decoder, 1, params->name, bits, "");
    }

    data_record *data = data_make(
            "model", "", VT_STRING, params->name,
            "count", "", VT_INT, count,
            nullptr);
    // Unique mode gives one flat record of the selected row and takes precedence over countonly.
    // With countonly alone the record holds just the model and the count.
    if (params->unique) {
        // The length is read again here because the stages above may have shortened the row.
        unsigned len = row_length(bits, static_cast<unsigned>(selected));
        const uint8_t *b = row_bytes(bits, static_cast<unsigned>(selected));
        char *hex = row_hex(b, len, false);
        data = data_append(data,
                "num_rows", "", VT_INT, static_cast<int>(bits->num_rows),
                "len", "", VT_INT, static_cast<int>(len),
                "data", "", VT_STRING, hex,
                nullptr);
        free(hex);
        data = render_getters(data, b, len, params);
    }
    else if (!params->countonly) {
        data = make_codes_and_rows(data, bits, params);
    }
    if (!data) {
        return DECODE_FAIL_OTHER; // out of memory, already reported
    }
    decoder_output_data(decoder, data);
    // Reports one decoded event, however many rows it contains.
    return 1;
}
