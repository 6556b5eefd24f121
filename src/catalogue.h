// The numbered table of every protocol the program knows. A slot's position
// is its protocol number, which users name with -R and configuration files,
// so a protocol never changes its slot.
#pragma once

#include "decoder.h"

struct catalogue_slot {
    const r_decoder *definition; // null while the slot's decoder is not part of this build
    const char *id;              // the definition's name in the program
    const char *name;            // the decoder name users see
    unsigned modulation;
    unsigned disabled;
    unsigned priority;
};

constexpr unsigned CATALOGUE_SIZE = 240;
extern const catalogue_slot catalogue_slots[CATALOGUE_SIZE];
