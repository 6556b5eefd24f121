// Where configuration files are looked for when none is named.
#pragma once

// Each path has at most 255 characters.
struct compat_conf_paths {
    char path[3][256];
    const char *list[4];
};

// Fills `out` with the candidate paths, in order: "ismwave.conf" beside the
// executable `exe_path`, then in "ismwave" inside the user's configuration
// folder (`config_home` when it is an absolute path, else ".config" inside
// `home`), then the system-wide one. `list` ends with a null entry. A
// location that cannot be worked out (null or unusable arguments) ends the
// list there; a path too long for its buffer is left out.
void compat_conf_paths_fill(compat_conf_paths *out, const char *exe_path, const char *config_home, const char *home);

// The default configuration file paths of this process, ending with a null
// entry; worked out on the first call.
const char *const *compat_get_default_conf_paths();
