// ismwave_device_table: the README's table of supported devices, made from the
// protocol catalogue the program itself walks, so that the README cannot
// claim a decoder the build lacks or miss one it has.
//
//   ismwave_device_table --print             the table section, on standard output
//   ismwave_device_table --update README.md  rewrites that section of the file
//
// The section runs from the begin marker line to the end marker line; the
// rest of the file is left as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "r_api.h"

namespace {

constexpr const char *BEGIN_MARKER = "<!-- device-table begin: made by build/tools/ismwave_device_table, do not edit -->";
constexpr const char *END_MARKER = "<!-- device-table end -->";

const char *modulation_name(unsigned modulation)
{
    switch (modulation) {
    case OOK_MC_ZEROBIT: return "OOK_MC_ZEROBIT";
    case OOK_PCM: return "OOK_PCM";
    case OOK_PPM: return "OOK_PPM";
    case OOK_PWM: return "OOK_PWM";
    case OOK_PIWM_RAW: return "OOK_PIWM_RAW";
    case OOK_DMC: return "OOK_DMC";
    case OOK_MC_OSV1: return "OOK_MC_OSV1";
    case OOK_PIWM_DC: return "OOK_PIWM_DC";
    case OOK_NRZS: return "OOK_NRZS";
    case FSK_PCM: return "FSK_PCM";
    case FSK_PWM: return "FSK_PWM";
    case FSK_MC_ZEROBIT: return "FSK_MC_ZEROBIT";
    default: return "?";
    }
}

// A name inside a table cell: a bar would end the cell.
std::string cell(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '|') {
            out += '\\';
        }
        out += *p;
    }
    return out;
}

// "5, 9 and 27"
std::string join_numbers(const std::vector<unsigned> &numbers)
{
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        out += i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ";
        out += std::to_string(numbers[i]);
    }
    return out;
}

std::string device_table()
{
    r_config *cfg = r_create_cfg();
    std::string rows;
    std::vector<unsigned> unused;
    unsigned slots = 0, decoding = 0, by_default = 0;
    protocol_entry e;
    for (unsigned i = 0; i < cfg->catalogue_size && protocol_entry_at(cfg, i, &e); ++i) {
        if (e.placeholder) {
            unused.push_back(e.number);
            continue;
        }
        ++slots;
        decoding += e.decoding;
        by_default += e.decoding && e.enabled_by_default;
        rows += "| " + std::to_string(e.number) + " | " + cell(e.decoder->name) + " | " + modulation_name(e.decoder->modulation)
                + " | " + (e.enabled_by_default ? "enabled" : "disabled") + " | "
                + (e.decoding ? "yes" : "not decoding yet") + " |\n";
    }
    r_free_cfg(cfg);
    free(cfg);

    std::string out = std::string(BEGIN_MARKER) + "\n";
    out += std::to_string(decoding) + " of the " + std::to_string(slots) + " protocols decode in this build, "
            + std::to_string(by_default) + " of them enabled by default; `-R <slot>` enables one that is disabled by"
            " default. Slots " + join_numbers(unused) + " are not in use.\n\n";
    out += "| Slot | Device | Modulation | Default | Decoding |\n";
    out += "|---:|---|---|---|---|\n";
    out += rows;
    out += std::string(END_MARKER) + "\n";
    return out;
}

bool read_file(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return !in.bad();
}

// Finds the marker lines; false unless each occurs once, in order.
bool find_section(const std::string &text, size_t *begin, size_t *end)
{
    size_t begins = 0, ends = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        size_t next = eol == std::string::npos ? text.size() : eol + 1;
        std::string line = text.substr(pos, (eol == std::string::npos ? text.size() : eol) - pos);
        if (line == BEGIN_MARKER) {
            *begin = pos;
            ++begins;
        }
        else if (line == END_MARKER) {
            *end = next;
            ++ends;
        }
        pos = next;
    }
    return begins == 1 && ends == 1 && *begin < *end;
}

// Replaces the file through a new file beside it, so that a failed write
// never leaves half a README.
int update(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        fprintf(stderr, "ismwave_device_table: cannot read \"%s\": %s\n", path, strerror(errno));
        return 1;
    }
    std::string text;
    if (!S_ISREG(st.st_mode) || !read_file(path, &text)) {
        fprintf(stderr, "ismwave_device_table: cannot read \"%s\": %s\n", path,
                S_ISREG(st.st_mode) ? strerror(errno) : "not a regular file");
        return 1;
    }
    size_t begin = 0, end = 0;
    if (!find_section(text, &begin, &end)) {
        fprintf(stderr, "ismwave_device_table: \"%s\" needs one line\n%s\nand after it one line\n%s\n", path,
                BEGIN_MARKER, END_MARKER);
        return 1;
    }
    std::string updated = text.substr(0, begin) + device_table() + text.substr(end);
    if (updated == text) {
        return 0;
    }
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        fprintf(stderr, "ismwave_device_table: cannot create \"%s\": %s\n", tmp.c_str(), strerror(errno));
        if (fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        return 1;
    }
    bool ok = fwrite(updated.data(), 1, updated.size(), out) == updated.size();
    ok = fflush(out) == 0 && ok;
    ok = fchmod(fileno(out), st.st_mode & 07777) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        fprintf(stderr, "ismwave_device_table: writing \"%s\" failed: %s\n", path, strerror(errno));
        unlink(tmp.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--print") == 0) {
        std::string table = device_table();
        if (fwrite(table.data(), 1, table.size(), stdout) != table.size() || fflush(stdout) != 0) {
            fprintf(stderr, "ismwave_device_table: writing the table failed: %s\n", strerror(errno));
            return 1;
        }
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--update") == 0) {
        return update(argv[2]);
    }
    fprintf(stderr, "Usage: ismwave_device_table --print | --update <README.md>\n"
                    "Prints the README's table of supported devices, made from the protocol catalogue,\n"
                    "or rewrites that section of the named file in place.\n");
    return argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) ? 0 : 2;
}
