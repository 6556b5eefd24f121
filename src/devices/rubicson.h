// The Rubicson message check, shared with the look-alike Nexus decoder.
#pragma once

#include <cstdint>

// True when the five bytes of a Rubicson row pass its CRC.
bool rubicson_crc_check(const uint8_t *b);
