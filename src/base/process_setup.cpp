#include "base/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/errtext.h"
#include "base/fatal.h"
#include "base/interrupt.h"

namespace base {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and every lower one is open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) Fatal(FileOpText("open", "/dev/null", errno));
    if (null != fd) {
      // Can't happen while the lower ones are open; never leave it astray.
      ::close(null);
      Fatal(FileOpText("open", "/dev/null", EBADF));
    }
  }
}

void RemoveTempFilesAndDie(int sig) {
  RemoveTempFiles();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);  // only if the signal did not end the process
}

void CatchCleanupSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTempFilesAndDie;
  sigemptyset(&action.sa_mask);
  // While one of them is handled, the others wait.
  for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  CatchCleanupSignals();
}

}  // namespace base
