// What the ERT radio modules say about the meter they sit on, shared by the
// SCM+, IDM and NetIDM decoders.
#pragma once

#include <cstdint>

// "Gas", "Water", "Electric" or "unknown" from the low nibble of an ERT
// type byte.
const char *ert_meter_type(uint8_t ert_type);
