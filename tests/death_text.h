// Death-test messages are compared whole: the pattern is the literal text
// anchored at both ends, with every regex character escaped.
#pragma once

#include <cstring>
#include <string>

inline std::string exactly(const std::string &text)
{
    std::string re = "^";
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c)) {
            re += '\\';
        }
        re += c;
    }
    return re + "$";
}
