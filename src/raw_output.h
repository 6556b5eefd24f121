// Raw sample outputs: sinks that receive every block of raw I/Q bytes the
// program reads, before any processing.
#pragma once

#include <cstdint>

struct raw_output {
    // `sample_size` is 2 for unsigned 8-bit I/Q and 4 for signed 16-bit I/Q
    void (*frame)(raw_output *output, const uint8_t *data, uint32_t len, int sample_size);
    void (*free)(raw_output *output);
};

// Both ignore a missing output.
void raw_output_frame(raw_output *output, const uint8_t *data, uint32_t len, int sample_size);
void raw_output_free(raw_output *output);
