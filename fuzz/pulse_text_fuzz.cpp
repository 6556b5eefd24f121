// Feeds arbitrary bytes to the pulse text loader as a file, then runs every
// package it returns through the writers, which must cope with whatever
// widths the loader lets through.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data.h"
#include "pulse_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte picks the sample rate, so that widths are scaled both up
    // and down and the overflow checks of the scaling are reached.
    static constexpr uint32_t rates[] = {0, 250000, 1000000, 2400000, 3200000};
    uint32_t rate = rates[bytes[0] % (sizeof(rates) / sizeof(rates[0]))];
    std::vector<char> text(bytes + 1, bytes + size);

    static FILE *sink = fopen("/dev/null", "w");
    static pulse_data data;
    static uint8_t marks[8192];

    FILE *file = fmemopen(text.data(), text.size(), "r");
    if (!file) {
        return 0;
    }
    for (;;) {
        pulse_data_load(file, &data, rate);
        if (data.pulse_count == 0) {
            break;
        }
        if (data.pulse_count > MAX_PULSES) {
            __builtin_trap();
        }
        pulse_data_dump(sink, &data);
        pulse_data_print_vcd(sink, &data, '\'');
        pulse_data_dump_raw(marks, sizeof(marks), 0, &data, 2);
        data_free(pulse_data_print_data(&data));
    }
    fclose(file);
    return 0;
}
