// Configuration files: one option per entry, a keyword standing for an
// option letter followed by its value, "#" comments.
#pragma once

#include <cstddef>

// A table of keywords ends with an entry whose keyword is null.
struct conf_keywords {
    const char *keyword;
    int key;
};

// True when the file exists and can be read.
bool hasconf(const char *path);

// The whole file as one NUL-terminated text (release with free()), or null
// after a message on the error stream. `size`, when given, receives the
// file's length, which is beyond the first NUL if the file holds one.
char *readconf(const char *path, size_t *size = nullptr);

// Cuts the next entry out of the text at *cursor (NULs are written into it)
// and returns its option letter with *value pointing at its value, which is
// empty, never null, for a keyword without value. An unknown keyword gives
// '?' after a message; the end of the text gives -1.
int getconf(char **cursor, const conf_keywords *keywords, char **value);
