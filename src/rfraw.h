// RfRaw capture strings: the hex frames of 433 MHz bridge firmware, a bucket
// table of up to eight widths in microseconds followed by nibbles that index
// it, turned into a pulse package.
#pragma once

#include "pulse_data.h"

// Reads two hex digits from *cursor, skipping space, tab, '-' and ':' before
// each digit, and advances the cursor past what it consumed. Returns the
// byte, or -1 at the end of the text or at any other character.
int hexstr_get_byte(const char **cursor);

// True when the text begins with the digits A A B 0 or A A B 1 (separators
// allowed between them); false for a missing or empty text.
bool rfraw_check(const char *text);

// Appends the pairs of every frame in the text to `data`, at most MAX_PULSES
// in all, and sets its sample rate to 1 MHz once a frame is complete, so the
// bucket widths are samples and microseconds alike. False only for a missing
// or empty text; malformed frames just end the parse.
bool rfraw_parse(pulse_data *data, const char *text);
