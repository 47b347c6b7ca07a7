// Runs one program and prints, on one line of standard output, its wall time
// in seconds, its peak resident memory in KiB and how it ended (the exit
// status, or 128 + the signal number):
//
//   kordo_bench_measure [-i IN] [-o OUT] [-e ERR] -- PROGRAM [ARG]...
//
// -i, -o and -e give the program's standard input, output and error (files
// are created or truncated; default: this program's own). PROGRAM is looked
// up on $PATH. The clock runs from just before the program is started to
// just after it has been reaped, so nothing of this helper's own start-up is
// counted, and the memory is the program's own, read from wait4.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

struct Redirect {
  int fd;
  const char* path;
  int flags;
};

int Usage() {
  std::fputs("usage: kordo_bench_measure [-i IN] [-o OUT] [-e ERR] -- PROGRAM [ARG]...\n", stderr);
  return 2;
}

double Seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  Redirect redirects[3] = {{STDIN_FILENO, nullptr, O_RDONLY},
                           {STDOUT_FILENO, nullptr, O_WRONLY | O_CREAT | O_TRUNC},
                           {STDERR_FILENO, nullptr, O_WRONLY | O_CREAT | O_TRUNC}};
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "-i") {
      redirects[0].path = argv[++i];
    } else if (arg == "-o") {
      redirects[1].path = argv[++i];
    } else if (arg == "-e") {
      redirects[2].path = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const Redirect& r : redirects) {
    if (r.path != nullptr) posix_spawn_file_actions_addopen(&actions, r.fd, r.path, r.flags, 0644);
  }
  timespec start{};
  timespec end{};
  pid_t pid = 0;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int err = posix_spawnp(&pid, argv[i], &actions, nullptr, argv + i, environ);
  if (err != 0) {
    std::fprintf(stderr, "kordo_bench_measure: %s: %s\n", argv[i], std::strerror(err));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kordo_bench_measure: wait4");
      return 127;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const int ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.9f %ld %d\n", Seconds(end) - Seconds(start), usage.ru_maxrss, ended);
  return 0;
}
