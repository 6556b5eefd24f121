// Configuration file reading and the entry syntax shared by every keyword.
#include "confparse.h"

#include "logger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Files written on other systems end their lines with CR LF.
bool is_eol(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// A braced value may hold "}" of its own (flex decoder match patterns), so
// only a "}" that closes the line ends it.
char *find_closing_brace(char *p)
{
    for (; *p; ++p) {
        if (*p != '}') {
            continue;
        }
        char *q = p + 1;
        while (is_blank(*q)) {
            ++q;
        }
        if (is_eol(*q) || *q == '#') {
            return p;
        }
    }
    return nullptr;
}

} // namespace

bool hasconf(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    return access(path, R_OK) == 0;
}

char *readconf(const char *path, size_t *size_out)
{
    if (!path) {
        return nullptr;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        fprintf(stderr, "Failed to stat \"%s\"\n", path);
        return nullptr;
    }
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        fprintf(stderr, "Failed to open \"%s\"\n", path);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char *conf = static_cast<char *>(malloc(size + 1));
    if (!conf) {
        WARN_MALLOC("readconf");
        fprintf(stderr, "Failed to allocate memory for \"%s\"\n", path);
        fclose(fp);
        return nullptr;
    }
    size_t n = fread(conf, 1, size, fp);
    fclose(fp);
    if (n != size) {
        fprintf(stderr, "Failed to read \"%s\"\n", path);
        free(conf);
        return nullptr;
    }
    conf[size] = '\0';
    if (size_out) {
        *size_out = size;
    }
    return conf;
}

int getconf(char **cursor, const conf_keywords *keywords, char **value)
{
    if (!cursor || !*cursor) {
        return -1;
    }
    char *p = *cursor;

    for (;;) {
        while (is_ws(*p)) {
            ++p;
        }
        if (*p != '#') {
            break;
        }
        while (*p && *p != '\n') {
            ++p;
        }
    }
    if (!*p) {
        *cursor = p;
        return -1;
    }

    char *keyword = p;
    while (*p && !is_ws(*p)) {
        ++p;
    }
    char *keyword_end = p;
    while (is_blank(*p)) {
        ++p;
    }

    // The cursor and the value are settled before any NUL is written, as the
    // keyword's end may be the very line feed that ends an empty value.
    char *val = p;
    char *val_end;
    char *next;
    char *close = *p == '{' ? find_closing_brace(p + 1) : nullptr;
    if (close) {
        // the braces only group the value: "decoder {n=...,m=...}" hands on
        // just the key=value list inside them
        val = p + 1;
        val_end = close;
        next = close + 1;
    }
    else if (*p == '{') {
        // without its closing brace the value is the rest of the text, kept
        // as written since there is no pair to take off
        val_end = p + strlen(p);
        next = val_end;
    }
    else {
        val_end = p;
        while (!is_eol(*val_end) && *val_end != '#') {
            ++val_end;
        }
        next = val_end;
        if (*next == '#') {
            while (*next && *next != '\n') {
                ++next;
            }
        }
        else if (*next) {
            ++next;
        }
    }

    *keyword_end = '\0';
    *val_end = '\0';
    *cursor = next;
    if (value) {
        *value = val;
    }

    for (const conf_keywords *k = keywords; k && k->keyword; ++k) {
        if (!strcmp(keyword, k->keyword)) {
            return k->key;
        }
    }
    fprintf(stderr, "Unknown keyword \"%s\"\n", keyword);
    return '?';
}
