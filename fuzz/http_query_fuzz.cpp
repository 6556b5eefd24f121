// The form-variable reader of "/cmd" on any query string or form body, in a
// block of exactly its size. A value is never longer than 99 characters, a
// variable that is not there reads as empty, and decoding never makes a
// value longer than its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    auto *text = static_cast<char *>(malloc(size ? size : 1));
    if (!text) {
        return 0;
    }
    memcpy(text, bytes, size);
    std::string_view vars(text, size);
    // the names the commands read, and one from the input's first bytes
    std::string own(vars.substr(0, vars.find_first_of("=&")));
    for (const char *name : {"cmd", "arg", "val", own.c_str()}) {
        std::string value = "x";
        bool found = http_get_var(vars, name, value);
        if (value.size() > 99 || value.size() > size || (!found && !value.empty())) {
            __builtin_trap();
        }
        if (found && vars.find('=') == std::string_view::npos) {
            __builtin_trap();
        }
    }
    free(text);
    return 0;
}
