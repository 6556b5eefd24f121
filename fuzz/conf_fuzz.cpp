// Cuts a configuration file text into entries with the program's keyword
// table, as reading a file with -c does, without acting on the entries: the
// option actions end the process on bad values by design. The text sits in a
// block of exactly its size plus the NUL, so any read past its end shows.
// Every entry must lie inside the text, every call must move on, and the
// text must be used up after at most one entry per character.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "confparse.h"
#include "options.h"

namespace {

bool inside(const char *p, const char *text, size_t size)
{
    return p >= text && p <= text + size;
}

bool known(int key)
{
    for (const conf_keywords *k = conf_keyword_table; k->keyword; ++k) {
        if (k->key == key) {
            return true;
        }
    }
    return key == '?';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    auto *text = static_cast<char *>(malloc(size + 1));
    if (!text) {
        return 0;
    }
    memcpy(text, bytes, size);
    text[size] = '\0';

    char *cursor = text;
    char *value = nullptr;
    size_t entries = 0;
    int key;
    while ((key = getconf(&cursor, conf_keyword_table, &value)) != -1) {
        if (!known(key) || !value || !inside(value, text, size) || !inside(cursor, text, size)) {
            __builtin_trap();
        }
        // the value is a NUL-terminated text that ends inside the block
        if (!inside(value + strlen(value), text, size)) {
            __builtin_trap();
        }
        if (++entries > size) {
            __builtin_trap();
        }
    }
    if (cursor && !inside(cursor, text, size)) {
        __builtin_trap();
    }
    // the end of the text stays the end: asking again gives no new entry
    if (getconf(&cursor, conf_keyword_table, &value) != -1) {
        __builtin_trap();
    }
    free(text);
    return 0;
}
