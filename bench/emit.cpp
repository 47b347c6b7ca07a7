// A stand-in for an external program with much to say: writes
// $KORDO_BENCH_EMIT_BYTES bytes of text lines on standard output, then exits
// with status $KORDO_BENCH_EMIT_STATUS (default 0). Its arguments are
// ignored, so a link to it can stand in for tar or chown.
//
// With the single argument --through-pipe it runs a copy of itself with its
// output going into a pipe of 1 MiB, as kordo runs a program, and reads the
// pipe to its end keeping nothing: the least that any program runner can
// spend on that output. Exits with the copy's status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

unsigned long long EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

int Emit() {
  unsigned long long left = EnvNumber("KORDO_BENCH_EMIT_BYTES");
  const auto status = static_cast<int>(EnvNumber("KORDO_BENCH_EMIT_STATUS"));
  constexpr char kLine[] =
      "tar: kordo-core/lib/module.jar: Cannot open: No such file or directory\n";
  std::string block;
  while (block.size() < (size_t{1} << 20)) block.append(kLine);
  while (left > 0) {
    const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    const ssize_t written = ::write(STDOUT_FILENO, block.data(), n);
    if (written < 0) {
      if (errno == EINTR) continue;
      std::perror("kordo_bench_emit: write");
      return 125;
    }
    left -= static_cast<unsigned long long>(written);
  }
  return status;
}

int ThroughPipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    std::perror("kordo_bench_emit: pipe2");
    return 125;
  }
  (void)::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::array<char*, 2> argv = {const_cast<char*>("kordo_bench_emit"), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  if (err != 0) {
    std::fprintf(stderr, "kordo_bench_emit: spawn: %s\n", std::strerror(err));
    return 125;
  }
  ::close(fds[1]);
  static std::array<char, size_t{1} << 20> buf;
  for (;;) {
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0 && errno != EINTR) {
      std::perror("kordo_bench_emit: read");
      return 125;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--through-pipe") return ThroughPipe();
  return Emit();
}
