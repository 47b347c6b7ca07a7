#include "deploy/copyfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "deploy/copyfile_testing.h"
#include "deploy/deploy.h"
#include "deploy/hostpaths.h"
#include "support/testutil.h"

namespace deploy {
namespace {

using testing::Entries;
using testing::kDoneLine;
using testing::ModeOf;
using testing::Outcome;
using testing::RunInChild;
using testing::StatOf;
using testutil::IsFatalLine;
using testutil::MakeDirs;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The rendering as its rules say it, line by line: a line ends at "\n",
// loses one "\r" right before that "\n", has every "/opt" replaced from left
// to right, and is written with one "\n".
std::string RenderByLines(std::string_view text, std::string_view repl) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    for (size_t at = line.find("/opt"); at != std::string_view::npos; at = line.find("/opt")) {
      out.append(line.substr(0, at)).append(repl);
      line.remove_prefix(at + 4);
    }
    out.append(line).push_back('\n');
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return out;
}

// Renders text with pieces of `piece` bytes fed into a renderer that reads
// `read_size` bytes at a time.
std::string RenderInPieces(std::string_view text, std::string_view repl, size_t read_size,
                           size_t piece) {
  Renderer renderer(repl, read_size);
  for (size_t at = 0; at < text.size(); at += piece) {
    EXPECT_TRUE(renderer.Take(text.substr(at, piece)));
  }
  EXPECT_TRUE(renderer.Take(""));
  return std::string(renderer.text());
}

// Every way of cutting text into pieces that the block scan and the carry
// between pieces may get wrong.
void ExpectRendersTo(std::string_view text, std::string_view repl, const std::string& expected) {
  for (size_t read_size : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{16}, size_t{19},
                           size_t{20}, size_t{35}, size_t{4096}, Renderer::kReadSize}) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{16}, size_t{1} << 20}) {
      SCOPED_TRACE("read size " + std::to_string(read_size) + ", pieces of " +
                   std::to_string(piece));
      EXPECT_EQ(RenderInPieces(text, repl, read_size, piece), expected);
    }
  }
}

// A text with its NUL bytes, from a literal.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string LongLine() {
  std::string line;
  while (line.size() < 10000) line += "x/opt/bin:/usr/optional:";
  return line;
}

struct RenderCase {
  const char* name;
  std::string repl;
  std::string source;
  std::string expected;
};

TEST(RendererTest, RendersLikeTheLineRules) {
  const std::string long_line = LongLine();
  std::string long_rendered = long_line;
  for (size_t at = long_rendered.find("/opt"); at != std::string::npos;
       at = long_rendered.find("/opt", at + 4)) {
    long_rendered.replace(at, 4, "/srv");
  }
  const RenderCase cases[] = {
      {"last line without line end", "/srv", "a\nb", "a\nb\n"},
      {"CRLF line ends", "/srv", "a\r\nb\r\n\r\n", "a\nb\n\n"},
      {"lone CR stays", "/srv", "a\rb\r\r\n\rc\r", "a\rb\r\n\rc\r\n"},
      {"empty", "/srv", "", ""},
      {"one empty line", "/srv", "\n", "\n"},
      {"inside words, several per line", "/srv", "/opt/optx/opt\n/usr/opt/bin\n/optional\n",
       "/srv/srvx/srv\n/usr/srv/bin\n/srvional\n"},
      {"near misses", "/srv", "/op\n/o/opt/\nopt /OPT //opt /op/opt",
       "/op\n/o/srv/\nopt /OPT //srv /op/srv\n"},
      {"pattern cut by a line end", "/srv", "/op\nt /o\r\npt", "/op\nt /o\npt\n"},
      {"line longer than 4096 bytes", "/srv", long_line + "\r\n" + long_line,
       long_rendered + "\n" + long_rendered + "\n"},
      {"bytes that are not UTF-8", "/srv", Bytes("\xff\xfe/opt\x80\n\xc3/opt\r\n\0/opt"),
       Bytes("\xff\xfe/srv\x80\n\xc3/srv\n\0/srv\n")},
      {"dollar signs taken literally", "/data/$USER${x}$$$0", "/opt/bin\n",
       "/data/$USER${x}$$$0/bin\n"},
      {"trailing slash", "/srv/", "/opt/bin", "/srv//bin\n"},
      {"same as the pattern", "/opt", "/opt/bin\r\n/opt", "/opt/bin\n/opt\n"},
      {"replacement holds the pattern", "/opt/opt", "/opt/optx", "/opt/opt/opt/optx\n"},
      {"empty replacement", "", "/opt/bin /opt", "/bin \n"},
      {"replacement longer than a block", "/data/installations/kordo-suite/current",
       "A=/opt/a:/opt/b:/opt/c:/opt/d:/opt/e\r\n",
       "A=/data/installations/kordo-suite/current/a:/data/installations/kordo-suite/current/b:"
       "/data/installations/kordo-suite/current/c:/data/installations/kordo-suite/current/d:"
       "/data/installations/kordo-suite/current/e\n"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderByLines(c.source, c.repl), c.expected);
    ExpectRendersTo(c.source, c.repl, c.expected);
  }
}

// Random texts made of the bytes that matter, packed so that patterns,
// line ends and near misses fall on every position of a block.
TEST(RendererTest, MatchesLineRulesOnRandomText) {
  std::mt19937 rng(20240611);
  const std::array<const char*, 9> parts = {"/opt", "/op", "/",    "o", "pt",
                                            "\r",   "\n",  "\r\n", "ab"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const size_t parts_count = rng() % 120;
    for (size_t i = 0; i < parts_count; ++i) text += parts[rng() % parts.size()];
    // Replacements shorter than, as long as, and longer than whole 16-byte
    // blocks, which the renderer moves them in.
    const std::array<const char*, 6> repls = {"/srv",
                                              "",
                                              "/long/install/directory",
                                              "/sixteen/bytes/x",
                                              "/thirty-two/bytes/long/kordo/xyz",
                                              "/thirty-three/bytes/long/kordo/xy"};
    const std::string repl = repls[static_cast<size_t>(round) % repls.size()];
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string expected = RenderByLines(text, repl);
    for (size_t read_size : {size_t{1}, size_t{4}, size_t{17}, size_t{64}}) {
      EXPECT_EQ(RenderInPieces(text, repl, read_size, 1 + rng() % 40), expected);
    }
  }
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostRootForTesting(tmp_ / "host");
    MakeDirs(tmp_ / "host/etc/profile.d");
    MakeDirs(tmp_ / "host/usr/lib/systemd/system");
    MakeDirs(tmp_ / "host/etc/init.d");
    UseInstallPath(tmp_ / "inst");
  }
  void TearDown() override { SetHostRootForTesting(""); }

  void UseInstallPath(const std::string& path) {
    component_.InstallPath = path;
    support_ = path + "/kordo/support-files/";
    MakeDirs(support_);
  }

  Outcome Copy(const std::string& sf, const std::string& df, mode_t mask = 022) {
    return RunInChild([&] {
      umask(mask);
      component_.CopyFile(sf, df);
    });
  }

  TempDir tmp_;
  Component component_;
  std::string support_;
};

TEST_F(CopyFileTest, RendersSupportFile) {
  // "$" and a trailing "/" in the installation directory are taken as they
  // are, in the source path as in the text.
  UseInstallPath(tmp_ / "data/$USER/");
  const std::string long_line = LongLine();
  const std::string source =
      Bytes("PATH=/opt/bin:/usr/opt\r\nX=a\rb\n\xff/optional\0") + long_line + "\r\nlast /opt";
  WriteFile(support_ + "kordo_env.sh", source);
  const std::string dest = HostPath("/etc/profile.d/kordo_env.sh");

  Outcome r = Copy("kordo_env.sh", dest);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDoneLine);
  EXPECT_EQ(r.err, "");
  const std::string& ip = component_.InstallPath;
  EXPECT_EQ(ReadFile(dest), RenderByLines(source, ip));
  const std::string head = "PATH=" + ip + "/bin:/usr" + ip + "\nX=a\rb\n\xff" + ip + "ional";
  EXPECT_EQ(ReadFile(dest).substr(0, head.size()), head);
  EXPECT_EQ(ModeOf(dest), 0644U);
  EXPECT_EQ(Entries(tmp_ / "host/etc/profile.d"), std::vector<std::string>{"kordo_env.sh"});
}

TEST_F(CopyFileTest, EmptySourceGivesEmptyDestination) {
  WriteFile(support_ + "a.service", "");
  const std::string dest = HostPath("/usr/lib/systemd/system/a.service");
  WriteFile(dest, "old content\n");
  Outcome r = Copy("a.service", dest);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDoneLine);
  EXPECT_EQ(ReadFile(dest), "");
}

TEST_F(CopyFileTest, NewDestinationGetsModeLessUmask) {
  WriteFile(support_ + "a.service", "x\n");
  const std::string dest = HostPath("/usr/lib/systemd/system/a.service");
  Outcome r = Copy("a.service", dest, 027);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ModeOf(dest), 0640U);
}

// A file larger than what is held in memory at once goes to the destination
// while the source is still being read; the result is the same.
TEST_F(CopyFileTest, RendersLargeFile) {
  std::string source;
  std::mt19937 rng(7);
  while (source.size() < (size_t{3} << 20)) {
    source += rng() % 2 == 0 ? "ExecStart=/opt/kordo/bin/server --conf /opt/kordo/etc\r\n"
                             : "# /op/opt\r/optional line " + std::to_string(rng()) + "\n";
  }
  source += "/op";  // a last line cut short
  WriteFile(support_ + "big.service", source);
  const std::string dest = HostPath("/usr/lib/systemd/system/big.service");
  WriteFile(dest, "old\n", 0600);

  Outcome r = Copy("big.service", dest);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDoneLine);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dest), RenderByLines(source, component_.InstallPath));
  EXPECT_EQ(ModeOf(dest), 0600U);
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"), std::vector<std::string>{"big.service"});
}

TEST_F(CopyFileTest, ExistingDestinationKeepsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another owner";
  WriteFile(support_ + "pgsql", "PGDATA=/opt/pgsql/data\n");
  const std::string dest = HostPath("/etc/init.d/pgsql");
  WriteFile(dest, "a longer old content that must not survive in part\n");
  ASSERT_EQ(chown(dest.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(dest.c_str(), 0750), 0);

  Outcome r = Copy("pgsql", dest, 077);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dest), "PGDATA=" + component_.InstallPath + "/pgsql/data\n");
  const struct stat st = StatOf(dest);
  EXPECT_EQ(st.st_mode & 07777, 0750U);
  EXPECT_EQ(st.st_uid, 1234U);
  EXPECT_EQ(st.st_gid, 5678U);
  EXPECT_EQ(Entries(tmp_ / "host/etc/init.d"), std::vector<std::string>{"pgsql"});
}

TEST_F(CopyFileTest, SymbolicLinkStillNamesRenderedFile) {
  WriteFile(support_ + "db.service", "WorkingDirectory=/opt/db\n");
  MakeDirs(tmp_ / "host/etc/systemd-units");
  WriteFile(tmp_ / "host/etc/systemd-units/db.service", "old\n", 0640);
  const std::string dest = HostPath("/usr/lib/systemd/system/db.service");
  ASSERT_EQ(symlink("../../../../etc/systemd-units/db.service", dest.c_str()), 0);

  Outcome r = Copy("db.service", dest);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(StatOf(dest).st_mode));
  const std::string rendered = "WorkingDirectory=" + component_.InstallPath + "/db\n";
  EXPECT_EQ(ReadFile(dest), rendered);
  EXPECT_EQ(ReadFile(tmp_ / "host/etc/systemd-units/db.service"), rendered);
  EXPECT_EQ(ModeOf(tmp_ / "host/etc/systemd-units/db.service"), 0640U);
  EXPECT_EQ(Entries(tmp_ / "host/etc/systemd-units"), std::vector<std::string>{"db.service"});
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"), std::vector<std::string>{"db.service"});
}

// Failures on the source side leave the destination as it was, whether it
// exists or not, and write no completion line.
TEST_F(CopyFileTest, SourceFailuresTouchNoDestination) {
  const std::string kept = HostPath("/usr/lib/systemd/system/kept.service");
  const std::string absent = HostPath("/usr/lib/systemd/system/absent.service");
  WriteFile(kept, "old\n", 0600);
  MakeDirs(support_ + "dir.service");
  struct Case {
    const char* sf;
    std::string message;
  };
  const Case cases[] = {
      {"missing.service", "open " + support_ + "missing.service: no such file or directory"},
      {"dir.service", "read " + support_ + "dir.service: is a directory"},
  };
  for (const Case& c : cases) {
    for (const std::string& dest : {kept, absent}) {
      SCOPED_TRACE(std::string(c.sf) + " to " + dest);
      Outcome r = Copy(c.sf, dest);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(IsFatalLine(r.err, c.message)) << r.err;
      EXPECT_EQ(ReadFile(kept), "old\n");
      EXPECT_EQ(ModeOf(kept), 0600U);
      EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"),
                std::vector<std::string>{"kept.service"});
    }
  }
}

// A destination that can't be opened ends the program before the completion
// line, for a small file read in one go and for a large one that would have
// been passed on while reading.
TEST_F(CopyFileTest, DestinationOpenFailures) {
  WriteFile(support_ + "small.service", "x=/opt\n");
  WriteFile(support_ + "large.service", std::string(size_t{3} << 20, 'x'));
  MakeDirs(HostPath("/usr/lib/systemd/system/dir.service"));
  struct Case {
    std::string dest;
    std::string reason;
  };
  const Case cases[] = {
      {HostPath("/usr/lib/systemd/missing/a.service"), "no such file or directory"},
      {HostPath("/usr/lib/systemd/system/dir.service"), "is a directory"},
  };
  for (const Case& c : cases) {
    for (const char* sf : {"small.service", "large.service"}) {
      SCOPED_TRACE(std::string(sf) + " to " + c.dest);
      Outcome r = Copy(sf, c.dest);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(IsFatalLine(r.err, "open " + c.dest + ": " + c.reason)) << r.err;
    }
  }
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd"), std::vector<std::string>{"system"});
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"), std::vector<std::string>{"dir.service"});
  EXPECT_TRUE(Entries(HostPath("/usr/lib/systemd/system/dir.service")).empty());
}

// Where no new file can be made beside the destination but the destination
// can be written, it is written in place as before.
TEST_F(CopyFileTest, WritesInPlaceWhereDirectoryIsClosed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files for another account";
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  WriteFile(support_ + "pgsql", "PGHOME=/opt/pgsql\r\n", 0644);
  const std::string dest = HostPath("/etc/init.d/pgsql");
  WriteFile(dest, "an old content, longer than the new one\n", 0666);
  const std::string closed = HostPath("/etc/init.d/other");
  const ino_t ino = StatOf(dest).st_ino;

  Outcome r = RunInChild([&] {
    testing::BecomeNobody();
    component_.CopyFile("pgsql", dest);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDoneLine);
  EXPECT_EQ(ReadFile(dest), "PGHOME=" + component_.InstallPath + "/pgsql\n");
  EXPECT_EQ(StatOf(dest).st_ino, ino);

  r = RunInChild([&] {
    testing::BecomeNobody();
    component_.CopyFile("pgsql", closed);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(IsFatalLine(r.err, "open " + closed + ": permission denied")) << r.err;
  EXPECT_EQ(Entries(tmp_ / "host/etc/init.d"), std::vector<std::string>{"pgsql"});
}

// What one rendering onto a full file system left behind, as seen from
// inside the mount namespace where that file system exists.
struct FullDiskReport {
  std::string status, out, err, dest, entries;
};

// Renders onto a tiny, full tmpfs mounted in a private mount namespace of a
// child process, so that nothing of it reaches the host. The write fails
// after the completion line, the old destination stays whole, and the
// temporary file goes.
TEST_F(CopyFileTest, FullFileSystemKeepsOldDestination) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  std::array<char, 128> parent_ns{};
  ASSERT_GT(readlink("/proc/self/ns/mnt", parent_ns.data(), parent_ns.size() - 1), 0);
  const std::string mnt = tmp_ / "full";
  MakeDirs(mnt);
  const std::string dest = mnt + "/kordo_env.sh";
  WriteFile(support_ + "small.sh", std::string(64 << 10, 'a') + "/opt\n");
  WriteFile(support_ + "large.sh", std::string(size_t{3} << 20, 'b') + "/opt\n");
  const std::string report = tmp_ / "report";
  MakeDirs(report);

  Outcome setup = RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    std::array<char, 128> ns{};
    if (readlink("/proc/self/ns/mnt", ns.data(), ns.size() - 1) <= 0 || ns == parent_ns) {
      _exit(79);  // still in the host's namespace: mount nothing
    }
    if (mount("tmpfs", mnt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
      _exit(80);
    }
    WriteFile(dest, "old\n");
    const int fill = open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    close(fill);
    for (const char* sf : {"small.sh", "large.sh"}) {
      Outcome r = RunInChild([&] { component_.CopyFile(sf, dest); });
      std::string entries;
      for (const std::string& e : Entries(mnt)) entries += e + "\n";
      const std::string dir = report + "/" + sf;
      MakeDirs(dir);
      WriteFile(dir + "/status", std::to_string(r.status));
      WriteFile(dir + "/out", r.out);
      WriteFile(dir + "/err", r.err);
      WriteFile(dir + "/dest", ReadFile(dest));
      WriteFile(dir + "/entries", entries);
    }
  });
  if (setup.status == 77) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_NE(setup.status, 79) << "the mount namespace did not change";
  if (setup.status == 80) GTEST_SKIP() << "tmpfs can't be mounted here";
  ASSERT_EQ(setup.status, 0) << setup.err;

  for (const char* sf : {"small.sh", "large.sh"}) {
    SCOPED_TRACE(sf);
    const std::string dir = report + "/" + sf;
    EXPECT_EQ(ReadFile(dir + "/status"), "1");
    EXPECT_EQ(ReadFile(dir + "/out"), kDoneLine);
    const std::string err = ReadFile(dir + "/err");
    EXPECT_TRUE(IsFatalLine(err, "write " + dest + ": no space left on device")) << err;
    EXPECT_EQ(ReadFile(dir + "/dest"), "old\n");
    EXPECT_EQ(ReadFile(dir + "/entries"), "filler\nkordo_env.sh\n");
  }
  // The tmpfs went with the namespace; the host's directory never saw it.
  EXPECT_TRUE(Entries(mnt).empty());
}

}  // namespace
}  // namespace deploy
