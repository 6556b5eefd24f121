// Bounded string builder over a caller's buffer: appends never overrun and
// the text stays NUL-terminated.
#pragma once

#include <cstddef>

struct abuf {
    char *base;
    char *cursor;
    size_t room; // bytes still free, including the place for the NUL
};

void abuf_init(abuf *buf, char *dst, size_t size);
// Appends the whole text or nothing.
void abuf_cat(abuf *buf, const char *str);
// Appends formatted text, cut at the end of the buffer; returns the full length.
int abuf_printf(abuf *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
