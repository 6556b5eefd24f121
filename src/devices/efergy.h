// Message alignment shared by the Efergy decoders.
#pragma once

// The transmitters' preamble runs into the message, so the row may start a
// few bits early: drops leading bits of row 0 until its first nibble is 0 or
// f (an inverted message), but never below `min_bits`. Returns whether the
// row is aligned.
struct bitbuffer;
bool efergy_realign(bitbuffer *bits, unsigned min_bits);
