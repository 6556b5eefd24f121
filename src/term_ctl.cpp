// Terminal colours and width. Colour is used only on an interactive
// standard output or error stream whose terminal type can show it; every
// other stream gets plain text, so redirected output never carries escapes.
#include "term_ctl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

struct term_handle {
    FILE *file;
    bool color;
    // A colour other than the console's own is in effect, so releasing the
    // handle must set the console back to its default attributes.
    bool changed;
};

namespace {
// Colours selected by the "~0" to "~8" text marks.
int color_map[] = {0, 32, 37, 34, 36, 35, 33, 30, 31};

// Room for 3999 characters and the terminator.
constexpr size_t TERM_PRINTF_SIZE = 4000;

bool stream_has_color(FILE *stream)
{
    if (stream != stdout && stream != stderr) {
        return false;
    }
    if (!isatty(fileno(stream))) {
        return false;
    }
    const char *term = getenv("TERM");
    if (!term || !*term || strcmp(term, "dumb") == 0) {
        return false;
    }
    return getenv("NO_COLOR") == nullptr;
}

int mark_index(int mark)
{
    return mark >= '0' && mark <= '8' ? mark - '0' : -1;
}
} // namespace

term_handle *term_init(FILE *stream)
{
    term_handle *term = static_cast<term_handle *>(calloc(1, sizeof(term_handle)));
    if (!term) {
        fprintf(stderr, "term_init failed\n");
        return nullptr;
    }
    term->file = stream;
    term->color = stream_has_color(stream);
    return term;
}

void term_free(term_handle *term)
{
    if (!term) {
        return;
    }
    if (term->changed) {
        fputs("\33[0m", term->file);
    }
    fflush(term->file);
    free(term);
}

int term_has_color(term_handle *term)
{
    return term && term->color;
}

int term_get_columns(term_handle *term)
{
    winsize ws;
    if (term && ioctl(fileno(term->file), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

void term_ring_bell(term_handle *term)
{
    if (!term) {
        return;
    }
    fputs("\a", term->file);
    fflush(term->file);
}

void term_set_fg(term_handle *term, int color)
{
    if (!term_has_color(term)) {
        return;
    }
    if (color == 0) {
        fputs("\33[0m", term->file);
    } else {
        fprintf(term->file, "\33[%d;1m", color);
    }
    term->changed = color != 0;
}

void term_set_bg(term_handle *term, int bg, int fg)
{
    if (!term_has_color(term)) {
        return;
    }
    if (bg == 0) {
        term_set_fg(term, fg);
    } else if (fg == 0) {
        fprintf(term->file, "\33[%dm", bg + 10);
        term->changed = true;
    } else {
        fprintf(term->file, "\33[%d;%dm", bg + 10, fg);
        term->changed = true;
    }
}

int term_set_color_map(int mark, int color)
{
    int idx = mark_index(mark);
    if (idx < 0) {
        return -1;
    }
    int old = color_map[idx];
    color_map[idx] = color;
    return old;
}

int term_get_color_map(int mark)
{
    int idx = mark_index(mark);
    return idx < 0 ? -1 : color_map[idx];
}

namespace {
// The help highlighting picks its colours through the mark map, so a changed
// map recolours marks and highlighting alike.
enum {
    MARK_DEFAULT = 0,
    MARK_HEADER = 1,
    MARK_QUOTE = 4,
    MARK_OPTION = 5,
    MARK_ARGUMENT = 6,
};

void set_mark_color(term_handle *term, int idx)
{
    if (color_map[idx] >= 0) {
        term_set_fg(term, color_map[idx]);
    }
}

// Handles a "~" at `p`: a mark digit switches the colour, anything else is
// dropped with the tilde. Returns the number of characters consumed.
int apply_mark(term_handle *term, const char *p)
{
    if (!p[1]) {
        return 1;
    }
    int idx = mark_index(p[1]);
    if (idx >= 0) {
        set_mark_color(term, idx);
    }
    return 2;
}
} // namespace

int term_puts(term_handle *term, const char *text)
{
    if (!term) {
        fputs(text, stderr);
        return static_cast<int>(strlen(text));
    }
    int count = 0;
    for (const char *p = text; *p;) {
        if (*p == '~') {
            p += apply_mark(term, p);
            continue;
        }
        fputc(*p++, term->file);
        ++count;
    }
    return count;
}

int term_printf(term_handle *term, const char *fmt, ...)
{
    char buf[TERM_PRINTF_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return term_puts(term, buf);
}

namespace {
enum help_state {
    HELP_NORMAL,
    HELP_OPTION,   // the option letter after "["
    HELP_ARGUMENT, // the option's argument text
    HELP_HEADER,   // "= Section ="
    HELP_SQUOTE,
    HELP_DQUOTE,
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// A "]" closes the option only at the end of the line or before a blank that
// does not lead on to further alternatives ("] | ...").
bool closes_option(const char *after)
{
    if (*after == '\0' || *after == '\n' || *after == '\r') {
        return true;
    }
    return is_blank(after[0]) && after[1] != '|';
}
} // namespace

int term_help_puts(term_handle *term, const char *text)
{
    help_state state = HELP_NORMAL;
    int pending = -1; // mark index to switch to before the next printed character
    int count = 0;
    FILE *out = term ? term->file : stderr;

    for (const char *p = text; *p;) {
        if (*p == '~') {
            p += apply_mark(term, p);
            continue;
        }
        char c = *p;
        if (pending >= 0) {
            set_mark_color(term, pending);
            pending = -1;
        }
        switch (state) {
        case HELP_NORMAL:
            if (c == '[') {
                state = HELP_OPTION;
                pending = MARK_OPTION;
            } else if (c == '=' && is_blank(p[1])) {
                state = HELP_HEADER;
                set_mark_color(term, MARK_HEADER);
            } else if (c == '\'') {
                state = HELP_SQUOTE;
                pending = MARK_QUOTE;
            } else if (c == '"') {
                state = HELP_DQUOTE;
                set_mark_color(term, MARK_QUOTE);
            }
            break;
        case HELP_OPTION:
        case HELP_ARGUMENT:
            if (c == ']' && closes_option(p + 1)) {
                state = HELP_NORMAL;
                set_mark_color(term, MARK_DEFAULT);
            } else if (state == HELP_OPTION && is_blank(c)) {
                state = HELP_ARGUMENT;
                pending = MARK_ARGUMENT;
            } else if (state == HELP_ARGUMENT && c == '|') {
                set_mark_color(term, MARK_DEFAULT);
                pending = MARK_ARGUMENT;
            }
            break;
        case HELP_HEADER:
            if (c == '=') {
                state = HELP_NORMAL;
                pending = MARK_DEFAULT;
            }
            break;
        case HELP_SQUOTE:
            if (c == '\'') {
                state = HELP_NORMAL;
                set_mark_color(term, MARK_DEFAULT);
            }
            break;
        case HELP_DQUOTE:
            if (c == '"') {
                state = HELP_NORMAL;
                pending = MARK_DEFAULT;
            }
            break;
        }
        fputc(c, out);
        ++count;
        ++p;
    }
    return count;
}

int term_help_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    term_handle *term = term_init(stderr);
    int count;
    if (term_has_color(term)) {
        char buf[TERM_PRINTF_SIZE];
        vsnprintf(buf, sizeof(buf), fmt, ap);
        count = term_help_puts(term, buf);
    } else {
        count = vfprintf(stderr, fmt, ap);
    }
    va_end(ap);
    term_free(term);
    return count;
}
