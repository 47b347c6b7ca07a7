#include "deploy/initKordo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errtext.h"
#include "base/fatal.h"
#include "base/output.h"
#include "deploy/checkValues.h"
#include "deploy/hostpaths.h"
#include "deploy/loadConf.h"
#include "osCmd/osCmd.h"

namespace deploy {

namespace {

// Writes every byte of data at offset, going on after partial writes and
// interruptions. Returns false on the first failure.
bool WriteAllAt(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

// True when the file ends in a line that has no line end yet, so that an
// appended line would run into it. An unreadable last byte counts as a line
// end: then nothing is put in front of the text.
bool LastLineOpen(int fd, off_t end) {
  if (end <= 0) return false;
  char last = '\n';
  ssize_t n = 0;
  do {
    n = ::pread(fd, &last, 1, end - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && last != '\n';
}

// The host name and the installation directory as the settings file gives
// them, checked at every look-up: each look-up reads the file anew, and a
// refused value ends the program before it reaches a program or a file.
std::string Hostname() {
  std::string value = LoadConf("general.hostname");
  if (base::Status s = CheckHostname("general.hostname", value); !s.ok()) base::Fatal(s.text());
  return value;
}

std::string InstallDir() {
  std::string value = LoadConf("general.installDir");
  if (base::Status s = CheckInstallDir("general.installDir", value, false); !s.ok()) {
    base::Fatal(s.text());
  }
  return value;
}

// Makes the one directory `path` with rwxr-xr-x less the umask. A missing
// parent, an existing entry or an empty name leave it as it is, unreported.
void MakeDir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

}  // namespace

base::Status cmd(std::string_view c, const std::vector<std::string>& args) {
  return osCmd::Run(c, args, nullptr);
}

void addMsg(std::string_view file, std::string_view msg) {
  const std::string path(file);
  // Host files are only ever added to: never created, never truncated.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) base::Fatal(base::FileOpText("open", path, errno));
  // Best effort from here on: the file is there and open, and a failure to
  // write it is not worth ending the preparation for.
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end >= 0) {
    std::string text;
    // "::1 localhost" followed by "127.0.0.1 myhost" would make one broken
    // line (and a joined sudoers line breaks sudo), so the last line is
    // closed first.
    if (LastLineOpen(fd, end)) text.push_back('\n');
    text.append(msg);
    WriteAllAt(fd, text, end);
  }
  ::close(fd);
}

void InitSys() {
  cmd("setenforce", {"0"});
  cmd("sed", {"-i", "s/SELINUX=enforcing/SELINUX=disabled/g", HostPath("/etc/selinux/config")});

  // The values that go into host files are checked when the settings are
  // first read, before anything else is run or changed.
  Hostname();
  InstallDir();

  // Every failure of id (no such account, another error, no id at all)
  // means the account is to be made.
  if (!cmd("id", {LoadConf("general.user")}).ok()) {
    cmd("useradd", {LoadConf("general.user")});
  }

  cmd("hostnamectl", {"set-hostname", Hostname()});
  addMsg(HostPath("/etc/hosts"), "127.0.0.1 " + Hostname() + "\n");
  // The sudo rule is for the kordo account whatever general.user names.
  addMsg(HostPath("/etc/sudoers"), "kordo   ALL=(ALL)       NOPASSWD: ALL\n");

  // The installation directory is taken as the setting gives it, relative
  // to the working directory when relative.
  MakeDir(InstallDir());
  MakeDir(HostPath("/usr/share/snmp"));

  addMsg(HostPath("/etc/sysctl.conf"), "net.ipv4.tcp_syncookies = 1\n");
  cmd("sysctl", {"-p"});
  addMsg(HostPath("/etc/security/limits.conf"), "* soft nofile 65535\n* hard nofile 65535\n");
  addMsg(HostPath("/etc/rc.local"), "ulimit -SHn 65535\n");

  cmd("rm", {"-rf", HostPath("/etc/localtime")});
  // The link's target is a text stored in the link, not a path written here.
  cmd("ln", {"-s", "/usr/share/zoneinfo/Asia/Shanghai", HostPath("/etc/localtime")});

  // Printed before the runtime is unpacked: the unpacking may take a while
  // and its failure is not reported.
  base::WriteLine("系统初始化完成。。。");
  // The runtime belongs to root, whoever made the archive.
  cmd("tar",
      {"--no-same-owner", "-xf", "support-files/corretto-8.tar.gz", "-C", HostPath("/usr/local")});
}

}  // namespace deploy
