// Feeds arbitrary text to the RfRaw checker and parser. The parser must stay
// within the package whatever the frames claim about their buckets, lengths
// and repeats, also when it appends to a package that is already full.
#include <cstdint>
#include <string>

#include "data.h"
#include "pulse_data.h"
#include "rfraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    // The parser reads a NUL-terminated text.
    std::string text(reinterpret_cast<const char *>(bytes), size);

    const char *cursor = text.c_str();
    while (hexstr_get_byte(&cursor) >= 0) {
    }
    if (cursor < text.c_str() || cursor > text.c_str() + text.size()) {
        __builtin_trap();
    }

    static pulse_data data;
    static uint8_t marks[8192];
    pulse_data_clear(&data);
    rfraw_check(text.c_str());
    bool has_text = !text.empty() && text[0] != '\0';
    for (int pass = 0; pass < 2; ++pass) {
        if (rfraw_parse(&data, text.c_str()) != has_text) {
            __builtin_trap();
        }
        if (data.pulse_count > MAX_PULSES) {
            __builtin_trap();
        }
    }
    pulse_data_dump_raw(marks, sizeof(marks), 0, &data, 4);
    data_free(pulse_data_print_data(&data));
    return 0;
}
