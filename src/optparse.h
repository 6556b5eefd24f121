// Parsers for option values and key=value lists. Invalid input prints a
// message that starts with the caller's prefix and ends the process with
// status 1. Splitting parsers write NULs into the text they are given.
#pragma once

#include <cstdint>

struct tls_opts {
    const char *tls_cert;
    const char *tls_key;
    const char *tls_ca_cert;
    const char *tls_cipher_suites;
    const char *tls_server_name;
    const char *tls_psk_identity;
    const char *tls_psk_key;
};

int atobv(const char *arg, int def);
int atoiv(const char *arg, int def);
// Reads the decimal int (after leading white space and an optional sign) at
// the start of `str` into *out; 0 on success, -1 without digits or when the
// value does not fit an int. With `end` the text may go on after the digits
// and *end points there; without it the number must be the whole text.
int atoi_checked(const char *str, int *out, const char **end = nullptr);
char *arg_param(const char *arg);
double arg_float(const char *str, const char *error_hint);
uint32_t atouint32_metric(const char *str, const char *error_hint);
int atoi_time(const char *str, const char *error_hint);
char *hostport_param(char *param, const char **host, const char **port);
char *asepc(char **stringp, char delim);
char *asepcb(char **stringp, char delim, char stop);
int kwargs_match(const char *s, const char *key, const char **val);
const char *kwargs_skip(const char *s);
char *getkwargs(char **s, char **key, char **val);
// The next "key=value" of an option list with the key's blanks removed and
// the value trimmed (null for a bare key); empty keys are passed over. Null
// at the end of the list.
char *next_kwarg(char **cursor, char **value);
char *trim_ws(char *str);
char *remove_ws(char *str);
int tls_param(tls_opts *tls, const char *key, const char *val);
// Lists the TLS settings given (the PSK key only by its presence) at level 6,
// so that a user sees which of them arrived before TLS is refused.
void log_tls_params(const char *source, tls_opts const &tls);
