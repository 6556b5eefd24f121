// Time strings, unit conversions and small string helpers.
#include "r_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat_time.h"
#include "logger.h"

namespace {
// Every caller's buffer holds at least this much, terminator included.
constexpr size_t TIME_STR_SIZE = 32;

// Appends the zone offset; UTC reads better as "Z" than as "+0000".
void append_zone(char *buf, const tm *tm_info)
{
    char zone[16];
    // A zero return leaves the contents of zone unspecified, so the text then stays without a
    // suffix.
    if (strftime(zone, sizeof(zone), "%z", tm_info) == 0) {
        return;
    }
    const char *suffix = strcmp(zone, "+0000") == 0 ? "Z" : zone;
    size_t len = strlen(buf);
    // The suffix is written over the terminator of buf and limited to the room left, so a long
    // text loses part of its zone instead of running past the buffer.
    snprintf(buf + len, TIME_STR_SIZE - len, "%s", suffix);
}

// Leaves the broken-down local time in tm_info, so that append_zone later prints the offset in
// force at that same instant.
void format_local(char *buf, const char *format, time_t secs, tm *tm_info)
{
    if (!format || !*format) {
        format = "%Y-%m-%d %H:%M:%S";
    }
    localtime_r(&secs, tm_info);
    if (strftime(buf, TIME_STR_SIZE, format, tm_info) == 0) {
        buf[0] = '\0'; // too long or empty: the contents would be undefined
    }
}
} // namespace

char *format_time_str(char *buf, const char *format, int with_tz, time_t time_secs)
{
    // Zero stands for the current time, so the epoch second itself cannot be formatted here.
    if (time_secs == 0) {
        time_secs = time(nullptr);
    }
    tm tm_info;
    format_local(buf, format, time_secs, &tm_info);
    if (with_tz) {
        append_zone(buf, &tm_info);
    }
    return buf;
}

// The fraction goes between the formatted text and the zone. The default format fills the buffer
// exactly: 19 characters, 7 for ".000042", 5 for "+0100" and the terminator make 32.
char *usecs_time_str(char *buf, const char *format, int with_tz, const timeval *tv)
{
    timeval now;
    if (!tv) {
        get_time_now(&now);
        tv = &now;
    }
    tm tm_info;
    format_local(buf, format, tv->tv_sec, &tm_info);
    size_t len = strlen(buf);
    snprintf(buf + len, TIME_STR_SIZE - len, ".%06ld", static_cast<long>(tv->tv_usec));
    if (with_tz) {
        append_zone(buf, &tm_info);
    }
    return buf;
}

char *sample_pos_str(float sample_file_pos, char *buf)
{
    snprintf(buf, TIME_STR_SIZE, "@%fs", static_cast<double>(sample_file_pos));
    return buf;
}

// The conversions take and give single precision; the factors are applied in
// double so that only the final value is rounded.
float celsius2fahrenheit(float celsius)
{
    return static_cast<float>(celsius * 1.8 + 32);
}

float fahrenheit2celsius(float fahrenheit)
{
    return static_cast<float>((fahrenheit - 32.0) * 5 / 9);
}

float kmph2mph(float kmph)
{
    return static_cast<float>(kmph * 0.6213711922373339696);
}

float mph2kmph(float mph)
{
    return static_cast<float>(mph * 1.609344);
}

float mm2inch(float mm)
{
    // This factor is rounded, so it is not the exact inverse of inch2mm: 25.4 mm gives about
    // 0.999998.
    return static_cast<float>(mm * 0.03937);
}

float inch2mm(float inch)
{
    return static_cast<float>(inch * 25.4);
}

float kpa2psi(float kpa)
{
    return static_cast<float>(kpa * 0.14503773779685869116);
}

float psi2kpa(float psi)
{
    return static_cast<float>(psi * 6.89475729);
}

float hpa2inhg(float hpa)
{
    return static_cast<float>(hpa * 0.02952997144451761315);
}

float inhg2hpa(float inhg)
{
    return static_cast<float>(inhg * 33.8639);
}

bool str_endswith(const char *str, const char *suffix)
{
    size_t str_len = strlen(str);
    size_t suffix_len = strlen(suffix);
    // The length test must come first, or the pointer would start before str. An empty suffix
    // matches any text.
    return str_len >= suffix_len && strcmp(str + str_len - suffix_len, suffix) == 0;
}

// The result comes from malloc and belongs to the caller, who must free it. Null is also returned
// when the allocation fails.
char *str_replace(const char *orig, const char *rep, const char *with)
{
    if (!orig || !rep || !*rep) {
        return nullptr;
    }
    if (!with) {
        with = "";
    }
    size_t rep_len = strlen(rep);
    size_t with_len = strlen(with);

    size_t count = 0;
    // Matches are counted without overlap, as the copy loop below finds them: "aaa" holds "aa"
    // once.
    for (const char *p = orig; (p = strstr(p, rep)) != nullptr; p += rep_len) {
        ++count;
    }

    size_t orig_len = strlen(orig);
    // Replacing "-" by "::" in "a-b-c" asks for 5 - 2 + 4 + 1 = 8 bytes.
    char *result = static_cast<char *>(malloc(orig_len - count * rep_len + count * with_len + 1));
    if (!result) {
        WARN_MALLOC("str_replace");
        return nullptr;
    }

    char *out = result;
    const char *p = orig;
    for (const char *hit; (hit = strstr(p, rep)) != nullptr; p = hit + rep_len) {
        memcpy(out, p, static_cast<size_t>(hit - p));
        out += hit - p;
        memcpy(out, with, with_len);
        out += with_len;
    }
    strcpy(out, p);
    return result;
}

const char *nice_freq(double freq)
{
    // The next call overwrites the text, so two results cannot be used in one print call. The unit
    // is chosen before rounding: 999999.9 prints as "1000.000kHz".
    static char buf[30];
    if (freq >= 1e9) {
        snprintf(buf, sizeof(buf), "%.3fGHz", freq / 1e9);
    } else if (freq >= 1e6) {
        snprintf(buf, sizeof(buf), "%.3fMHz", freq / 1e6);
    } else if (freq >= 1e3) {
        snprintf(buf, sizeof(buf), "%.3fkHz", freq / 1e3);
    } else {
        snprintf(buf, sizeof(buf), "%f", freq);
    }
    return buf;
}
