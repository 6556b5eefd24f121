// The signal grabber's ring and its saves.
#include "samp_grab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "logger.h"

namespace {
// Saves are whole blocks of this size, so a file always holds a little more
// than the signal asked for.
constexpr uint64_t GRAB_BLOCK = 131072;

bool write_all(int fd, const uint8_t *data, size_t len)
{
    while (len) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Creates the next free "g001_433.92M_250k.cu8"; an existing file of a name is
// never opened, whoever made it. Returns the descriptor or -1 after a message.
int create_grab_file(samp_grab *grab, char *name, size_t size)
{
    const char *format = *grab->sample_size == 2 ? "cu8" : "cs16";
    for (;;) {
        snprintf(name, size, "g%03u_%gM_%gk.%s", grab->counter, *grab->frequency / 1e6, *grab->samp_rate / 1e3, format);
        grab->counter++;
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return fd;
        }
        // the counter wrapping around means every name was tried
        if (errno != EEXIST || grab->counter == 0) {
            fprintf(stderr, "Failed to open %s\n", name);
            return -1;
        }
    }
}
} // namespace

samp_grab *samp_grab_create(size_t size)
{
    auto *grab = static_cast<samp_grab *>(calloc(1, sizeof(samp_grab)));
    if (!grab) {
        WARN_CALLOC("samp_grab_create");
        return nullptr;
    }
    grab->counter = 1;
    grab->size = size;
    grab->buffer = static_cast<uint8_t *>(malloc(size));
    if (!grab->buffer) {
        WARN_MALLOC("samp_grab_create");
        free(grab);
        return nullptr;
    }
    return grab;
}

void samp_grab_free(samp_grab *grab)
{
    if (!grab) {
        return;
    }
    free(grab->buffer);
    free(grab);
}

void samp_grab_reset(samp_grab *grab)
{
    grab->index = 0;
    grab->length = 0;
}

void samp_grab_push(samp_grab *grab, const uint8_t *data, size_t len)
{
    if (!grab->size) {
        return;
    }
    if (len >= grab->size) {
        // a block larger than the ring leaves only its newest bytes
        memcpy(grab->buffer, data + len - grab->size, grab->size);
        grab->index = 0;
        grab->length = grab->size;
        return;
    }
    grab->length = grab->length + len < grab->size ? grab->length + len : grab->size;
    size_t first = grab->size - grab->index;
    if (len < first) {
        memcpy(grab->buffer + grab->index, data, len);
        grab->index += len;
        return;
    }
    memcpy(grab->buffer + grab->index, data, first);
    memcpy(grab->buffer, data + first, len - first);
    grab->index = len - first;
}

void samp_grab_write(samp_grab *grab, unsigned grab_len, unsigned grab_end)
{
    if (!grab || !grab->buffer) {
        return;
    }
    uint64_t sample_size = static_cast<uint64_t>(*grab->sample_size);
    uint64_t count = static_cast<uint64_t>(grab_len) * sample_size / GRAB_BLOCK * GRAB_BLOCK + GRAB_BLOCK;
    uint64_t end_back = static_cast<uint64_t>(grab_end) * sample_size;

    // Only bytes between the oldest valid one and the signal's end can be
    // saved; anything older has been overwritten or was never there.
    uint64_t available = grab->length > end_back ? grab->length - end_back : 0;
    if (count > available) {
        fprintf(stderr, "Signal bigger than buffer, signal = %u > buffer %u !!\n", static_cast<unsigned>(count),
                static_cast<unsigned>(available));
        count = available;
    }
    if (!count) {
        return;
    }
    size_t end = (grab->index + grab->size - static_cast<size_t>(end_back)) % grab->size;
    size_t start = (end + grab->size - static_cast<size_t>(count)) % grab->size;

    char name[64];
    int fd = create_grab_file(grab, name, sizeof(name));
    if (fd < 0) {
        return;
    }
    fprintf(stderr, "*** Saving signal to file %s (%u samples, %u bytes)\n", name, grab_len, static_cast<unsigned>(count));

    // oldest bytes first: from the start to the end of the ring, then from its beginning
    size_t first = grab->size - start;
    bool ok;
    int err = 0;
    if (count <= first) {
        ok = write_all(fd, grab->buffer + start, static_cast<size_t>(count));
    }
    else {
        ok = write_all(fd, grab->buffer + start, first) && write_all(fd, grab->buffer, static_cast<size_t>(count) - first);
    }
    if (!ok) {
        err = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // a partial recording would pass for a whole one: the file made here goes
        fprintf(stderr, "Failed to write %s: %s\n", name, strerror(err));
        unlink(name);
    }
}
