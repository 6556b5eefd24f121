// Sample files carry no header: content, sample type, center frequency and
// sample rate are read from the file name, e.g. "g001_433.92M_250k.cu8", and
// an optional prefix such as "cs16:" overrides what the name says.
#include "fileformat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

struct format_word {
    const char *word;
    uint32_t code;
};

constexpr format_word CONTENT_WORDS[] = {
        {"i", F_I},
        {"q", F_Q},
        {"am", F_AM},
        {"fm", F_FM},
        {"logic", F_LOGIC},
        {"vcd", F_VCD},
        {"ook", F_OOK},
        {"iq", F_IQ},
};

constexpr format_word TYPE_WORDS[] = {
        {"u8", F_U8},
        {"s8", F_S8},
        {"cu8", F_CU8},
        {"data", F_CU8},
        {"cs8", F_CS8},
        {"u16", F_U16},
        {"s16", F_S16},
        {"cs16", F_CS16},
        {"u32", F_U32},
        {"s32", F_S32},
        {"f32", F_F32},
        {"cs32", F_CS32},
        {"cf32", F_CF32},
        {"cfile", F_CF32},
};

// Longest override prefix; anything longer is taken as part of the path.
constexpr size_t MAX_PREFIX_LEN = 63;

bool word_equals(const char *word, size_t len, const char *name)
{
    return strlen(name) == len && strncasecmp(word, name, len) == 0;
}

bool suffix_is(const char *suffix, size_t len, const char *tail)
{
    size_t n = strlen(tail);
    return len >= n && strncasecmp(suffix + len - n, tail, n) == 0;
}

double metric_multiplier(char c)
{
    switch (c) {
    case 'k': case 'K': return 1e3;
    case 'm': case 'M': return 1e6;
    case 'g': case 'G': return 1e9;
    default: return 1.0;
    }
}

// A value beyond 32 bits cannot be a frequency or rate the receiver handles;
// it is treated as not stated rather than wrapped into a wrong one.
void store_u32(uint32_t *field, double value, const char *what, const char *token, size_t token_len)
{
    if (value >= 4294967296.0) {
        fprintf(stderr, "file_info_parse_filename: Warning: %s %.*s beyond 32 bits, ignored\n",
                what, static_cast<int>(token_len), token);
        return;
    }
    *field = static_cast<uint32_t>(value);
}

// A number with a letter suffix: "433.92M", "868.3MHz", "250k", "1Msps".
void apply_number(file_info *info, double value, const char *token, const char *suffix, size_t suffix_len)
{
    size_t token_len = static_cast<size_t>(suffix + suffix_len - token);
    double mult = metric_multiplier(suffix[0]);
    if (suffix_len == 1 && (suffix[0] == 'M' || suffix[0] == 'm')) {
        store_u32(&info->center_frequency, value * 1e6, "frequency", token, token_len);
    }
    else if (suffix_len == 1 && (suffix[0] == 'k' || suffix[0] == 'K')) {
        store_u32(&info->sample_rate, value * 1e3, "sample rate", token, token_len);
    }
    else if (suffix_len == 2 && suffix_is(suffix, suffix_len, "hz")) {
        store_u32(&info->center_frequency, value, "frequency", token, token_len);
    }
    else if (suffix_len == 3 && suffix_is(suffix, suffix_len, "sps")) {
        store_u32(&info->sample_rate, value, "sample rate", token, token_len);
    }
    else if (suffix_len == 3 && mult > 1.0 && suffix_is(suffix, suffix_len, "hz")) {
        store_u32(&info->center_frequency, value * mult, "frequency", token, token_len);
    }
    else if (suffix_len == 4 && mult > 1.0 && suffix_is(suffix, suffix_len, "sps")) {
        store_u32(&info->sample_rate, value * mult, "sample rate", token, token_len);
    }
}

void apply_word(file_info *info, const char *word, size_t len)
{
    for (auto const &w : CONTENT_WORDS) {
        if (word_equals(word, len, w.word)) {
            info->format = (info->format & 0xffff) | w.code;
            return;
        }
    }
    for (auto const &w : TYPE_WORDS) {
        if (word_equals(word, len, w.word)) {
            info->format = (info->format & 0xffff0000) | w.code;
            return;
        }
    }
}

// Scans [p, end) for numbers with suffixes and format words; later words
// overwrite earlier ones of the same kind.
void file_type(file_info *info, const char *p, const char *end)
{
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isdigit(c)) {
            const char *num = p;
            while (p < end && isdigit(static_cast<unsigned char>(*p))) {
                ++p;
            }
            // A "." belongs to the number only with a digit after it.
            if (p + 1 < end && *p == '.' && isdigit(static_cast<unsigned char>(p[1]))) {
                ++p;
                while (p < end && isdigit(static_cast<unsigned char>(*p))) {
                    ++p;
                }
            }
            double value = 0.0;
            if (std::from_chars(num, p, value).ec == std::errc::result_out_of_range) {
                value = HUGE_VAL; // hundreds of digits: beyond any 32-bit field
            }
            const char *suffix = p;
            while (p < end && isalpha(static_cast<unsigned char>(*p))) {
                ++p;
            }
            if (p > suffix) {
                apply_number(info, value, num, suffix, static_cast<size_t>(p - suffix));
            }
        }
        else if (isalpha(c)) {
            const char *word = p;
            while (p < end && isalnum(static_cast<unsigned char>(*p))) {
                ++p;
            }
            apply_word(info, word, static_cast<size_t>(p - word));
        }
        else {
            ++p;
        }
    }
}

uint32_t normalise_format(uint32_t code)
{
    switch (code) {
    case 0:
    case F_IQ:
    case F_CU8: return FMT_CU8;
    case F_CS8: return FMT_CS8;
    case F_CS16: return FMT_CS16;
    case F_CF32: return FMT_CF32;
    case F_AM:
    case F_S16: return FMT_AM_S16;
    case F_FM: return FMT_FM_S16;
    case F_I: return FMT_I_F32;
    case F_Q: return FMT_Q_F32;
    case F_LOGIC:
    case F_U8: return FMT_LOGIC_U8;
    default: return code;
    }
}

// The override separator: the last ":", unless a ":" is followed by a
// backslash (a drive letter such as C:\), in which case it is the ":" before
// that one, if any.
const char *override_separator(const char *spec)
{
    const char *last = nullptr;
    for (const char *p = spec; *p; ++p) {
        if (*p != ':') {
            continue;
        }
        if (p[1] == '\\') {
            return last;
        }
        last = p;
    }
    return last;
}

} // namespace

void file_info_clear(file_info *info)
{
    *info = file_info{};
}

uint32_t file_info_parse_filename(file_info *info, const char *spec)
{
    if (!spec) {
        return 0;
    }
    info->spec = spec;
    const char *sep = override_separator(spec);
    if (sep && static_cast<size_t>(sep - spec) <= MAX_PREFIX_LEN) {
        info->path = sep + 1;
        // The path first, then the prefix, so that what the prefix states wins.
        file_type(info, info->path, info->path + strlen(info->path));
        file_type(info, spec, sep);
    }
    else {
        info->path = spec;
        file_type(info, spec, spec + strlen(spec));
    }
    info->parsed_format = info->format;
    info->format = normalise_format(info->format);
    return info->format;
}

const char *file_info_string(const file_info *info)
{
    switch (info->format) {
    case FMT_CU8: return "CU8 IQ (2ch uint8)";
    case FMT_CS16: return "CS16 IQ (2ch int16)";
    case FMT_CF32: return "CF32 IQ (2ch float32)";
    case FMT_AM_S16: return "S16 AM (1ch int16)";
    case FMT_FM_S16: return "S16 FM (1ch int16)";
    case FMT_AM_F32: return "F32 AM (1ch float32)";
    case FMT_FM_F32: return "F32 FM (1ch float32)";
    case FMT_I_F32: return "F32 I (1ch float32)";
    case FMT_Q_F32: return "F32 Q (1ch float32)";
    case FMT_LOGIC_U8: return "U8 logic (1ch uint8)";
    case FMT_VCD: return "VCD logic (text)";
    case FMT_OOK: return "OOK pulse data (text)";
    default: return "Unknown"; // FMT_CS8 too: it is converted on input, never named
    }
}

const char *file_basename(const char *path)
{
    if (!path) {
        return path;
    }
    // Paths here use "/"; a backslash still separates, for names written on
    // other systems.
    const char *base = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

const char *file_info_read_help()
{
    return "\t\t= Read file option =\n"
           "  [-r <filename>] Read data from input file instead of a receiver\n"
           "\tParameters are detected from the full path, file name, and extension.\n"
           "\n"
           "\tA center frequency is detected as (fractional) number suffixed with 'M',\n"
           "\t'Hz', 'kHz', 'MHz', or 'GHz'.\n"
           "\n"
           "\tA sample rate is detected as (fractional) number suffixed with 'k',\n"
           "\t'sps', 'ksps', 'Msps', or 'Gsps'.\n"
           "\n"
           "\tFile content and format are detected as parameters, possible options are:\n"
           "\t'cu8', 'cs16', 'cf32' ('IQ' implied), and 'am.s16'.\n"
           "\n"
           "\tParameters must be separated by non-alphanumeric chars and are case-insensitive.\n"
           "\tOverrides can be prefixed, separated by colon (':')\n"
           "\n"
           "\tE.g. default detection by extension: path/filename.am.s16\n"
           "\tforced overrides: am:s16:path/filename.ext\n"
           "\n"
           "\tReading from pipes also support format options.\n";
}

const char *file_info_write_help()
{
    return "\t\t= Write file option =\n"
           "  [-w <filename>] Save data stream to output file (a '-' dumps samples to stdout)\n"
           "  [-W <filename>] Save data stream to output file, overwrite existing file\n"
           "\tParameters are detected from the full path, file name, and extension.\n"
           "\n"
           "\tFile content and format are detected as parameters, possible options are:\n"
           "\t'cu8', 'cs8', 'cs16', 'cf32' ('IQ' implied),\n"
           "\t'am.s16', 'am.f32', 'fm.s16', 'fm.f32',\n"
           "\t'i.f32', 'q.f32', 'logic.u8', 'ook', and 'vcd'.\n"
           "\n"
           "\tParameters must be separated by non-alphanumeric chars and are case-insensitive.\n"
           "\tOverrides can be prefixed, separated by colon (':')\n"
           "\n"
           "\tE.g. default detection by extension: path/filename.am.s16\n"
           "\tforced overrides: am:s16:path/filename.ext\n";
}
