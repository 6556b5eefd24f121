// sigrok session export and the viewer hand-off.
#include "write_sigrok.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "logger.h"

extern char **environ;

namespace {
bool write_text_file(sigrok_session *session, const char *name, const char *text, const char *what)
{
    const char *path = nullptr;
    FILE *file = sigrok_session_add_file(session, name, &path);
    if (!file) {
        perror(what);
        return false;
    }
    bool ok = fputs(text, file) >= 0;
    if (fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        perror(what);
    }
    return ok;
}

// Adds one loose file of the session as the member `name`; the data is read
// when the archive is closed.
bool add_member(zip_t *zip, const char *dir, const char *name)
{
    std::string path = std::string(dir) + "/" + name;
    zip_source_t *source = zip_source_file(zip, path.c_str(), 0, -1);
    if (!source) {
        return false;
    }
    zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // logic channels pack to almost nothing; the fastest level keeps long captures quick
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    return true;
}

bool pack_archive(sigrok_session *session, const char *path, int probes, int analogs, int overwrite)
{
    int error = 0;
    zip_t *zip = zip_open(path, ZIP_CREATE | (overwrite ? ZIP_TRUNCATE : ZIP_EXCL), &error);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        fprintf(stderr, "Failed to create sigrok session %s: %s\n", path, zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    bool ok = add_member(zip, session->dir, "version") && add_member(zip, session->dir, "metadata");
    if (ok && probes > 0) {
        ok = add_member(zip, session->dir, "logic-1-1");
    }
    for (int i = 0; ok && i < analogs; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "analog-1-%d-1", probes + i + 1);
        ok = add_member(zip, session->dir, name);
    }
    if (ok && zip_close(zip) == 0) {
        return true;
    }
    fprintf(stderr, "Failed to write sigrok session %s: %s\n", path, zip_strerror(zip));
    zip_discard(zip);
    return false;
}
} // namespace

sigrok_session *sigrok_session_create()
{
    auto *session = static_cast<sigrok_session *>(calloc(1, sizeof(sigrok_session)));
    if (!session) {
        WARN_CALLOC("sigrok_session_create");
    }
    return session;
}

int sigrok_session_open(sigrok_session *session, const char *archive_path)
{
    // beside the archive: the channel files can be large, and so land on the
    // disk the user chose for the result
    std::string dir = archive_path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    dir += "/.ismwave-sr-XXXXXX";
    if (dir.size() >= sizeof(session->dir)) {
        fprintf(stderr, "Failed to open %s\n", archive_path);
        return -1;
    }
    memcpy(session->dir, dir.c_str(), dir.size() + 1);
    if (!mkdtemp(session->dir)) {
        fprintf(stderr, "Failed to open %s: %s\n", archive_path, strerror(errno));
        session->dir[0] = '\0';
        return -1;
    }
    return 0;
}

FILE *sigrok_session_add_file(sigrok_session *session, const char *name, const char **path)
{
    if (!session->dir[0] || session->file_count >= SIGROK_MAX_FILES) {
        errno = EINVAL;
        return nullptr;
    }
    std::string joined = std::string(session->dir) + "/" + name;
    if (joined.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    char *full = session->files[session->file_count];
    memcpy(full, joined.c_str(), joined.size() + 1);
    int fd = open(full, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    session->file_count++;
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    *path = full;
    return file;
}

void sigrok_session_free(sigrok_session *session)
{
    if (!session) {
        return;
    }
    if (session->dir[0] && !session->keep) {
        for (int i = 0; i < session->file_count; ++i) {
            unlink(session->files[i]);
        }
        // fails, and so keeps the directory, if anyone else put a file there
        rmdir(session->dir);
    }
    free(session);
}

int write_sigrok(sigrok_session *session, const char *path, uint32_t sample_rate, int probes, int analogs,
        const char *const *labels, int overwrite)
{
    if (!write_text_file(session, "version", "2", "creating Sigrok \"version\" file")) {
        session->keep = true;
        return -1;
    }

    std::string meta;
    char line[256];
    snprintf(line, sizeof(line), "[device 1]\nsamplerate=%u kHz\ncapturefile=logic-1\nunitsize=1\ntotal probes=%d\ntotal analog=%d\n",
            sample_rate / 1000, probes, analogs);
    meta += line;
    for (int i = 1; i <= probes + analogs; ++i) {
        const char *kind = i <= probes ? "probe" : "analog";
        if (labels) {
            snprintf(line, sizeof(line), "%s%d=%s\n", kind, i, labels[i - 1]);
        }
        else {
            snprintf(line, sizeof(line), "%s%d=%c%d\n", kind, i, i <= probes ? 'L' : 'A', i);
        }
        meta += line;
    }
    if (!write_text_file(session, "metadata", meta.c_str(), "creating Sigrok \"metadata\" file")
            || !pack_archive(session, path, probes, analogs, overwrite)) {
        session->keep = true;
        return -1;
    }
    return 0;
}

void open_pulseview(const char *path)
{
    // a name that reads like an option must still be taken as a file
    std::string file = path[0] == '/' ? std::string(path) : "./" + std::string(path);
    char *argv[] = {const_cast<char *>("pulseview"), const_cast<char *>("--"), file.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // the viewer's chatter must not mix into records on standard output
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // its own session: the viewer stays open after this program ends
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid;
    int err = posix_spawnp(&pid, "pulseview", &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err == ENOENT) {
        fprintf(stderr, "PulseView is not installed: open %s with a sigrok viewer\n", path);
    }
    else if (err) {
        fprintf(stderr, "Failed to start pulseview: %s\n", strerror(err));
    }
    else {
        fprintf(stderr, "Opening %s in PulseView\n", path);
    }
}
