// Default configuration file locations: beside the executable (a portable
// install), the user's configuration folder, then the system-wide one.
#include "compat_paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A path cut at 255 characters would name some other file, so a path that
// does not fit is left out entirely.
void add_path(compat_conf_paths *out, int *count, const char *dir, size_t dir_len, const char *file)
{
    char *buf = out->path[*count];
    int len = snprintf(buf, sizeof(out->path[0]), "%.*s%s", static_cast<int>(dir_len), dir, file);
    if (len < 0 || static_cast<size_t>(len) >= sizeof(out->path[0])) {
        return;
    }
    out->list[*count] = buf;
    ++*count;
}

} // namespace

void compat_conf_paths_fill(compat_conf_paths *out, const char *exe_path, const char *config_home, const char *home)
{
    int count = 0;
    for (const char *&entry : out->list) {
        entry = nullptr;
    }

    const char *slash = exe_path ? strrchr(exe_path, '/') : nullptr;
    if (!slash) {
        return;
    }
    add_path(out, &count, exe_path, static_cast<size_t>(slash - exe_path), "/ismwave.conf");

    // Relative values of XDG_CONFIG_HOME are invalid by that convention and
    // would depend on the working folder, so they are ignored.
    if (config_home && config_home[0] == '/') {
        add_path(out, &count, config_home, strlen(config_home), "/ismwave/ismwave.conf");
    }
    else if (home && *home) {
        add_path(out, &count, home, strlen(home), "/.config/ismwave/ismwave.conf");
    }
    else {
        return;
    }

    add_path(out, &count, "/etc", strlen("/etc"), "/ismwave/ismwave.conf");
}

const char *const *compat_get_default_conf_paths()
{
    // the list points into these buffers, so they are filled where they live
    static compat_conf_paths paths;
    static const bool filled = [] {
        char exe[PATH_MAX];
        ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe));
        // a link that fills the whole buffer may have been cut short
        bool known = len > 0 && static_cast<size_t>(len) < sizeof(exe);
        if (known) {
            exe[len] = '\0';
        }
        compat_conf_paths_fill(&paths, known ? exe : nullptr, getenv("XDG_CONFIG_HOME"), getenv("HOME"));
        return true;
    }();
    (void)filled;
    return paths.list;
}
