// sigrok session archives (format version 2): the channel dumps of a file
// input packed into one zip archive that sigrok tools and viewers open.
//
// The loose files of a session ("version", "metadata" and the channel files)
// live in a private directory made beside the archive, so no file of the
// user's is ever overwritten or removed; only what the session made goes
// away, and only once the archive holds it.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

constexpr int SIGROK_MAX_FILES = 16;

struct sigrok_session {
    char dir[PATH_MAX]; // the private directory, empty until made
    int file_count;
    char files[SIGROK_MAX_FILES][PATH_MAX]; // every file made in it, as full paths
    bool keep; // the archive could not be made: the files stay for the user
};

// A session with nothing made yet; none after a low-memory warning.
sigrok_session *sigrok_session_create();
// Makes the private directory beside `archive_path`; -1 after a message.
int sigrok_session_open(sigrok_session *session, const char *archive_path);
// Creates the new file `name` in the directory for binary writing and returns
// it with its full path, which lives as long as the session; none after a message.
FILE *sigrok_session_add_file(sigrok_session *session, const char *name, const char **path);
// Removes the files the session made and its directory, unless they are kept.
void sigrok_session_free(sigrok_session *session);

// Writes "version" and "metadata" beside the channel files ("logic-1-1" with
// `probes` logic channels, "analog-1-<n>-1" for the analog channels that
// follow them) and packs them all into the archive at `path`. Labels name
// the probes, then the analog channels; without labels they are L<n> and
// A<n>. An existing archive is replaced only with `overwrite`. Returns 0, or
// -1 after a message with the channel files kept.
int write_sigrok(sigrok_session *session, const char *path, uint32_t sample_rate, int probes, int analogs,
        const char *const *labels, int overwrite);

// Opens the archive in the PulseView viewer when it is installed, without
// waiting for it; says so when it is not.
void open_pulseview(const char *path);
