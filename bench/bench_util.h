// What the whole-program benchmarks share: a scratch folder for generated
// recordings that goes with the run, and one timed run of the program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// A folder made on first use and removed at exit. The name is a plain
// buffer, not a string object: the exit handler runs after static objects
// are gone.
inline std::string scratch_dir()
{
    static char scratch[] = "/tmp/ismwave_bench.XXXXXX";
    static bool made = [] {
        if (!mkdtemp(scratch)) {
            perror("mkdtemp");
            exit(1);
        }
        // the recordings take a few hundred MB; they go with the run
        atexit([] { std::filesystem::remove_all(scratch); });
        return true;
    }();
    (void)made;
    return scratch;
}

// A whole file; a file that cannot be read ends the benchmark.
inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        perror(path.c_str());
        exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `args` (the program and its arguments) as a child process with its
// output discarded; returns the wall time and raises `*peak_kb` to the
// child's peak resident memory. The memory is taken by time(1): a child
// forked from this process would count what the benchmark holds as its own.
// A failed run ends the benchmark: its figures would mean nothing.
inline double timed_program_run(std::vector<std::string> args, long *peak_kb)
{
    std::string rss_file = scratch_dir() + "/rss";
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", rss_file});
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the program run failed (status %d)\n", status);
        exit(1);
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE *f = fopen(rss_file.c_str(), "r");
    long kb = 0;
    if (!f || fscanf(f, "%ld", &kb) != 1) {
        fprintf(stderr, "no memory figure from time(1)\n");
        exit(1);
    }
    fclose(f);
    *peak_kb = std::max(*peak_kb, kb);
    return t;
}

} // namespace bench
