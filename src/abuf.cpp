// Bounded string builder. Whole-text appends are all or nothing so that a
// record rendered into a short buffer loses whole values, while printf
// appends are cut at the end like snprintf.
#include "abuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void abuf_init(abuf *buf, char *dst, size_t size)
{
    buf->base = dst;
    buf->cursor = dst;
    buf->room = size;
}

void abuf_cat(abuf *buf, const char *str)
{
    size_t len = strlen(str);
    if (buf->room < len + 1) {
        return;
    }
    memcpy(buf->cursor, str, len + 1);
    buf->cursor += len;
    buf->room -= len;
}

int abuf_printf(abuf *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf->cursor, buf->room, fmt, ap);
    va_end(ap);

    if (n > 0) {
        // A cut text uses up all the room, so nothing can follow it.
        size_t step = static_cast<size_t>(n) < buf->room ? static_cast<size_t>(n) : buf->room;
        buf->cursor += step;
        buf->room -= step;
    }
    return n;
}
