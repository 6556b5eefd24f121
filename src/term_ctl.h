// Terminal colours and width for the console outputs and help texts. On a
// stream that is not a colour terminal everything is printed plain.
#pragma once

#include <cstdio>

struct term_handle;

term_handle *term_init(FILE *stream);
void term_free(term_handle *term);
int term_has_color(term_handle *term);
int term_get_columns(term_handle *term);
void term_ring_bell(term_handle *term);
// Colours are ANSI numbers 30-37 and 90-97; 0 resets.
void term_set_fg(term_handle *term, int color);
void term_set_bg(term_handle *term, int bg, int fg);

// `mark` is the character '0' to '8'; other characters give -1.
int term_set_color_map(int mark, int color);
int term_get_color_map(int mark);

// Print text with "~<digit>" colour marks.
int term_puts(term_handle *term, const char *text);
int term_printf(term_handle *term, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Print help text with automatic highlighting of options, headers and quotes.
int term_help_puts(term_handle *term, const char *text);
int term_help_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
