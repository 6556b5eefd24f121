#include "raw_output.h"

void raw_output_frame(raw_output *output, const uint8_t *data, uint32_t len, int sample_size)
{
    if (output) {
        output->frame(output, data, len, sample_size);
    }
}

void raw_output_free(raw_output *output)
{
    if (output) {
        output->free(output);
    }
}
