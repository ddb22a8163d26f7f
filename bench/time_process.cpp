// SPDX-License-Identifier: MIT
// Wall-clock time of whole processes: runs each program in turn (A B A B ...),
// standard output to /dev/null, and prints the median run of each and their
// ratio.  Usage: time_process RUNS PROGRAM_A PROGRAM_B
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ratio>
#include <vector>

namespace {

// One run's wall-clock time in microseconds, or a negative value on failure.
double run_once(const char* program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes an array of non-const pointers ended by a null, hence the cast; the
    // program gets its own name and no arguments.
    std::array<char*, 2> argv{const_cast<char*>(program), nullptr};
    // The clock starts before the spawn, so creating and loading the process count towards the
    // run.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The error number is the return value, not errno, so the message below is built from spawned.
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        (void)std::fprintf(stderr, "time_process: cannot run %s: %s\n", program, std::strerror(spawned));
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        (void)std::fprintf(stderr, "time_process: %s failed\n", program);
        return -1;
    }
    return std::chrono::duration<double, std::micro>(stop - start).count();
}

// Takes a copy because it sorts, and needs at least one value: for 1, 2, 4, 9 middle is 2 and the
// result (2 + 4) / 2 = 3.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long runs = argc == 4 ? std::strtol(argv[1], &end, 10) : 0;
    // A wrong argument count leaves runs at 0 and ends here too; "10x" is refused because end
    // stops at the x.
    if (runs <= 0 || runs > 1000000 || end == nullptr || *end != '\0') {
        (void)std::fprintf(stderr, "usage: time_process RUNS PROGRAM_A PROGRAM_B\n");
        return 2;
    }
    std::vector<double> times_a;
    std::vector<double> times_b;
    for (long i = 0; i < runs; ++i) {
        // Two statements fix the order, A before B, so a slow drift in the machine's load falls on
        // both programs alike.
        const double a = run_once(argv[2]);
        const double b = run_once(argv[3]);
        if (a < 0 || b < 0) {
            return 1;
        }
        times_a.push_back(a);
        times_b.push_back(b);
    }
    const double median_a = median(times_a);
    const double median_b = median(times_b);
    // A ratio above 1 means A is the slower: 300 us against 200 us prints 1.50.
    std::printf("wall-clock median of %ld runs: %s %.1f us, %s %.1f us, ratio %.2f\n", runs,
                argv[2], median_a, argv[3], median_b, median_a / median_b);
    return 0;
}
