// Time strings, unit conversions and small string helpers.
#pragma once

#include <ctime>
#include <sys/time.h>

// Each writes at most 32 bytes into buf, the terminator included, and returns buf.
char *format_time_str(char *buf, const char *format, int with_tz, time_t time_secs);
char *usecs_time_str(char *buf, const char *format, int with_tz, const timeval *tv);
char *sample_pos_str(float sample_file_pos, char *buf);

float celsius2fahrenheit(float celsius);
float fahrenheit2celsius(float fahrenheit);
float kmph2mph(float kmph);
float mph2kmph(float mph);
float mm2inch(float mm);
float inch2mm(float inch);
float kpa2psi(float kpa);
float psi2kpa(float psi);
float hpa2inhg(float hpa);
float inhg2hpa(float inhg);

bool str_endswith(const char *str, const char *suffix);
// New text with every occurrence replaced; null for absent text or empty pattern.
char *str_replace(const char *orig, const char *rep, const char *with);
// Frequency as "433.920MHz" in a shared static buffer.
const char *nice_freq(double freq);
