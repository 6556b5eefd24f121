// Signal auto-save (-S): a ring of the most recent raw I/Q bytes, from which
// the stretch holding a detected signal is written to a new file named after
// the frequency and sample rate, ready to be read back with -r.
#pragma once

#include <cstddef>
#include <cstdint>

struct samp_grab {
    // the receiver's current settings, set by the creator so names follow retuning
    const uint32_t *frequency;
    const uint32_t *samp_rate;
    const int *sample_size;
    unsigned counter; // number in the next file name, from 1
    uint8_t *buffer;
    size_t size;   // ring size in bytes
    size_t index;  // write position, always below size
    size_t length; // valid bytes, at most size
};

// A ring of `size` bytes; none (after a low-memory warning) when it cannot be allocated.
samp_grab *samp_grab_create(size_t size);
void samp_grab_free(samp_grab *grab);
void samp_grab_push(samp_grab *grab, const uint8_t *data, size_t len);
void samp_grab_reset(samp_grab *grab);
// Saves a signal of `grab_len` samples that ended `grab_end` samples before
// the newest sample in the ring. Never fails the run: what cannot be saved is
// reported and skipped.
void samp_grab_write(samp_grab *grab, unsigned grab_len, unsigned grab_end);
