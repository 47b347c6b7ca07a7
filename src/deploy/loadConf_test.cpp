/*
 * Checks the settings table, its lookups and the "general" fallback against INI texts, and then
 * readConf, LoadConf and GetList against real files. The ConfDir fixture gives each file-based
 * test a fresh temporary working directory, with PWD set to it, and puts back the old directory
 * and PWD afterwards. Write and Path build files in that directory. ReadError and NotFound turn
 * readConf's outcome into text that can be compared. Death tests run LoadConf and GetList in a
 * child process and expect exit code 1 with exactly one fatal log line on standard error.
 */
#include "deploy/loadConf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/path.h"
#include "support/testutil.h"

namespace deploy {
namespace {

// Standard error of a death test is exactly one fatal log line with message.
class FatalLineMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  explicit FatalLineMatcher(std::string message) : message_(std::move(message)) {}
  // Only testutil::IsFatalLine decides the match; the listener gets no explanation, so a failure
  // shows just the DescribeTo text and the actual output.
  bool MatchAndExplain(const std::string& err, testing::MatchResultListener*) const override {
    return testutil::IsFatalLine(err, message_);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is one fatal log line with the message \"" << message_ << "\"";
  }

 private:
  std::string message_;
};

testing::Matcher<const std::string&> FatalLine(std::string message) {
  // MakeMatcher takes ownership of the new matcher, so nothing here deletes it.
  return testing::MakeMatcher(new FatalLineMatcher(std::move(message)));
}

// The table of an INI text, read as the settings file would be.
SettingsTable TableOf(const std::string& text) {
  base::Result<ini::Document> doc = ini::Read(text);
  // A text that fails to parse fails the test, but an empty table is still returned so the calling
  // test runs on and reports its own expectations.
  EXPECT_TRUE(doc.ok()) << doc.error().text();
  return doc.ok() ? BuildSettingsTable(doc.value()) : SettingsTable{};
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out = "[";
  // Names are joined by one blank inside brackets: {"a", "b"} gives "[a b]" and no names give
  // "[]"; a name with blanks of its own shows them as they are.
  for (size_t i = 0; i < names.size(); ++i) out += (i > 0 ? " " : "") + names[i];
  return out + "]";
}

TEST(SettingsTable, NamesAreLowerCasedSectionDotKey) {
  const SettingsTable table = TableOf(
      "base = /opt\n"
      "[Kordo-Core]\n"
      "SrcName = Core.tar.gz\n"
      "[kordo.web]\n"
      "user = web\n"
      "[\xC3\x84RGER]\n"  // "ÄRGER"
      "KEY = v\n");
  // Keys before any header land in the default section and become "default.*"; lower-casing goes
  // beyond ASCII, so the section bytes C3 84 turn into C3 A4.
  EXPECT_EQ(table.names, (std::vector<std::string>{"default.base", "kordo-core.srcname",
                                                   "kordo.web.user", "\xC3\xA4rger.key"}));
  EXPECT_EQ(LookupSetting(table, "KORDO-CORE.SRCNAME"), "Core.tar.gz");
  EXPECT_EQ(LookupSetting(table, "kordo-core.srcname"), "Core.tar.gz");
  EXPECT_EQ(LookupSetting(table, "Default.Base"), "/opt");
  EXPECT_EQ(LookupSetting(table, "\xC3\x84rger.key"), "v");
  // Names match only as a whole.
  EXPECT_EQ(LookupSetting(table, "kordo-core.srcnam"), "");
  EXPECT_EQ(LookupSetting(table, "kordo-core"), "");
  EXPECT_EQ(LookupSetting(table, "kordo.user"), "");
  // A blank in front of the name isn't trimmed, so it matches nothing.
  EXPECT_EQ(LookupSetting(table, " kordo-core.srcname"), "");
}

TEST(SettingsTable, LaterEntryOfTheSameNameWins) {
  // A section a.b with key c and a section a with key b.c give one setting;
  // the section whose first header stands later supplies the value.
  SettingsTable table = TableOf("[a.b]\nc = 1\n[a]\nb.c = 2\n[a.b]\nd = 3\n");
  EXPECT_EQ(LookupSetting(table, "a.b.c"), "2");
  // Sections keep the place of their first header, so the order is default, a.b, a; the table is
  // filled in that order, so a's "b.c" comes later and overwrites a.b's "c". The name keeps the
  // place a.b gave it.
  EXPECT_EQ(table.names, (std::vector<std::string>{"a.b.c", "a.b.d"}));
  table = TableOf("[a]\nb.c = 2\n[a.b]\nc = 1\n");
  // With [a] first, a.b comes later and its "c" = 1 wins.
  EXPECT_EQ(LookupSetting(table, "a.b.c"), "1");
  // Letter case of sections and keys meets in one name.
  table = TableOf("[Kordo-Core]\nuser = A\n[kordo-core]\nUSER = B\n");
  // [Kordo-Core] and [kordo-core] are two sections of the document, but their keys lower-case to
  // one setting name.
  EXPECT_EQ(table.names.size(), 1U);
  EXPECT_EQ(LookupSetting(table, "kordo-core.user"), "B");
}

TEST(SettingsTable, TopLevelNames) {
  const SettingsTable table = TableOf(
      "k = 1\n"
      "[general]\nuser = u\n"
      "[kordo.web]\nuser = w\n"
      "[empty]\n"
      "[Kordo-Core]\nx = 1\n"
      "[kordo]\ny = 2\n"
      "[ general ]\nz = 3\n");
  // [empty] has no keys and so gives no name. "kordo" comes from [kordo.web], which stands before
  // [Kordo-Core]. "[ general ]" keeps its blanks, so it differs from "general" and shows up as two
  // blanks in the joined text.
  EXPECT_EQ(Joined(TopLevelNames(table)), "[default general kordo kordo-core  general ]");
  EXPECT_EQ(Joined(TopLevelNames(TableOf(""))), "[]");
}

TEST(FallbackKey, ReplacesTheFirstSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"kordo-core.user", "general.user"},
      {"Kordo-Core.installDir", "general.installDir"},
      {"general.user", "general.user"},
      {"kordo.web.sysDir", "general.web.sysDir"},
      {"user", "general"},
      {"", "general"},
      {".x", "general.x"},
  };
  // A key without "." is replaced as a whole, and an empty first part is still replaced: ".x"
  // gives "general.x".
  for (const auto& [key, want] : cases) EXPECT_EQ(FallbackKey(key), want) << key;
}

// Runs each test in a fresh working directory, named by PWD as a shell
// would, and puts back the process's own afterwards.
class ConfDir : public testing::Test {
 protected:
  void SetUp() override {
    // getcwd fails when the path doesn't fit in 4096 bytes, and the ASSERT stops the test before
    // anything relies on old_cwd_.
    std::vector<char> buf(4096);
    ASSERT_NE(::getcwd(buf.data(), buf.size()), nullptr);
    old_cwd_ = buf.data();
    if (const char* pwd = std::getenv("PWD")) old_pwd_ = pwd;
    // Path, NotFound and the expected error texts are all built from this cleaned path.
    dir_ = base::CleanPath(tmp_.path());
    EnterDir(dir_);
  }

  void TearDown() override {
    // This runs before the fixture is destroyed, so the process leaves the temporary directory
    // before tmp_ removes it.
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    // A PWD that was unset before is unset again rather than left at the test's value.
    if (old_pwd_) {
      ::setenv("PWD", old_pwd_->c_str(), 1);
    } else {
      ::unsetenv("PWD");
    }
  }

  static void EnterDir(const std::string& dir) {
    // PWD is set the way a shell's cd sets it, because readConf uses PWD when it names the working
    // directory.
    ASSERT_EQ(::chdir(dir.c_str()), 0) << dir;
    ::setenv("PWD", dir.c_str(), 1);
  }

  [[nodiscard]] std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    testutil::WriteFile(Path(name), text);
  }

  // The error of readConf, or "ok".
  static std::string ReadError() {
    base::Result<SettingsTable> table = readConf();
    return table.ok() ? "ok" : std::string(table.error().text());
  }

  [[nodiscard]] std::string NotFound() const {
    // The expected error for a directory without any candidate: the directory stands inside
    // brackets inside quotes.
    return "Config File \"kordo\" Not Found in \"[" + dir_ + "]\"";
  }

  testutil::TempDir tmp_;
  std::string dir_;

 private:
  std::string old_cwd_;
  std::optional<std::string> old_pwd_;
};

using ReadConf = ConfDir;

TEST_F(ReadConf, CandidatesInOrderWhateverTheirFormat) {
  std::vector<std::string> names(std::begin(kConfigCandidates), std::end(kConfigCandidates));
  // The loop below depends on this exact order, so it is pinned first.
  ASSERT_EQ(Joined(names),
            "[kordo.json kordo.toml kordo.yaml kordo.yml kordo.properties kordo.props kordo.prop "
            "kordo.hcl kordo.dotenv kordo.env kordo.ini kordo]");
  // Every candidate holds INI text naming itself; the first one present wins.
  for (const std::string& name : names) Write(name, "[f]\nname = " + name + "\n");
  // Each round removes the file that just won, which makes the next candidate the first one
  // present; once all are removed, nothing is found.
  for (const std::string& name : names) {
    base::Result<SettingsTable> table = readConf();
    ASSERT_TRUE(table.ok()) << table.error().text();
    EXPECT_EQ(LookupSetting(table.value(), "f.name"), name);
    ASSERT_EQ(::unlink(Path(name).c_str()), 0);
  }
  EXPECT_EQ(ReadError(), NotFound());
}

TEST_F(ReadConf, JsonFileIsParsedAsIni) {
  Write("kordo.json", "{\"general\": {\"user\": \"json\"}}\n");
  Write("kordo.ini", "[general]\nuser = ini\n");
  base::Result<SettingsTable> table = readConf();
  ASSERT_TRUE(table.ok()) << table.error().text();
  // The JSON line is read as an INI key line in the default section: ':' is the first delimiter,
  // so the key is {"general" and the rest is its value. kordo.ini is ignored because kordo.json
  // comes first.
  EXPECT_EQ(Joined(table.value().names), "[default.{\"general\"]");
  EXPECT_EQ(LookupSetting(table.value(), "default.{\"general\""), "{\"user\": \"json\"}}");
  Write("kordo.json", "{\n  \"general\": {}\n}\n");
  // Spread over several lines, the JSON's first line "{" has no delimiter, and the error quotes
  // that line with its line end.
  EXPECT_EQ(ReadError(), "While parsing config: key-value delimiter not found: {\n");
}

TEST_F(ReadConf, EntriesThatAreNoFilesArePassedOver) {
  testutil::MakeDirs(Path("kordo.json"));                             // directory
  ASSERT_EQ(::symlink("missing", Path("kordo.toml").c_str()), 0);     // dangling link
  // The link points at itself, so resolving it fails with ELOOP.
  ASSERT_EQ(::symlink("kordo.yaml", Path("kordo.yaml").c_str()), 0);  // loop: ELOOP
  ASSERT_EQ(::symlink(dir_.c_str(), Path("kordo.yml").c_str()), 0);   // link to a directory
  Write("file", "[s]\nk = file\n");
  // The path goes through a regular file as if it were a directory.
  ASSERT_EQ(::symlink("file/x", Path("kordo.properties").c_str()), 0);  // ENOTDIR
  testutil::MakeDirs(Path("kordo.ini"));
  // Every one of these is passed over without an error, even kordo.ini as a directory, so the
  // search ends in not found.
  EXPECT_EQ(ReadError(), NotFound());

  // A link to a file is followed.
  Write("target", "[s]\nk = linked\n");
  ASSERT_EQ(::symlink("target", Path("kordo").c_str()), 0);
  base::Result<SettingsTable> table = readConf();
  ASSERT_TRUE(table.ok()) << table.error().text();
  EXPECT_EQ(LookupSetting(table.value(), "s.k"), "linked");
}

TEST_F(ReadConf, NotFoundTextQuotesTheDirectory) {
  const std::string odd = Path("a\"b\\c\td");
  testutil::MakeDirs(odd);
  EnterDir(odd);
  EXPECT_EQ(ReadError(), "Config File \"kordo\" Not Found in \"[" + dir_ + "/a\\\"b\\\\c\\td]\"");
}

TEST_F(ReadConf, SearchDirectoryFollowsPwd) {
  // A PWD that names the working directory through a link is kept as is.
  const std::string link = Path("link");
  testutil::MakeDirs(Path("real"));
  ASSERT_EQ(::symlink("real", link.c_str()), 0);
  EnterDir(link);
  ::setenv("PWD", (link + "/.//").c_str(), 1);
  EXPECT_EQ(ReadError(), "Config File \"kordo\" Not Found in \"[" + link + "]\"");
  // A PWD that names another directory is not believed.
  ::setenv("PWD", dir_.c_str(), 1);
  Write("kordo.ini", "[s]\nk = v\n");
  char real[PATH_MAX];
  // Without a usable PWD the directory is reported fully resolved, as realpath gives it; dir_
  // itself may lie under a link.
  ASSERT_NE(::realpath(Path("real").c_str(), real), nullptr);
  EXPECT_EQ(ReadError(), "Config File \"kordo\" Not Found in \"[" + std::string(real) + "]\"");
}

TEST_F(ReadConf, OperatingSystemTextForAnUnreadableFile) {
  // A socket exists and is no directory, but can't be opened.
  const std::string socket_path = Path("kordo.json");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(addr.sun_path));
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // bind creates the socket entry; opening it fails with ENXIO, and the message names the
  // operation and the path.
  EXPECT_EQ(ReadError(), "open " + socket_path + ": no such device or address");
  ::close(fd);
  ASSERT_EQ(::unlink(socket_path.c_str()), 0);

  // This process's memory opens, but reading at offset 0 fails.
  ASSERT_EQ(::symlink("/proc/self/mem", Path("kordo.toml").c_str()), 0);
  // The message names the link's own path, not its target.
  EXPECT_EQ(ReadError(), "read " + Path("kordo.toml") + ": input/output error");
}

// The settings file found must be a regular file of a size a settings file
// can have: a FIFO would block every command, a device would be read for
// ever, and neither is something an administrator meant.
TEST_F(ReadConf, RefusesWhatIsNoRegularFileOrTooLarge) {
  ASSERT_EQ(::mkfifo(Path("kordo.json").c_str(), 0644), 0);
  EXPECT_EQ(ReadError(), "read " + Path("kordo.json") + ": not a regular file");
  ASSERT_EQ(::unlink(Path("kordo.json").c_str()), 0);

  ASSERT_EQ(::symlink("/dev/zero", Path("kordo.ini").c_str()), 0);
  EXPECT_EQ(ReadError(), "read " + Path("kordo.ini") + ": not a regular file");
  ASSERT_EQ(::unlink(Path("kordo.ini").c_str()), 0);

  // Sparse: 64 MiB reads, one byte more does not.
  Write("kordo", "");
  // 64 << 20 is 67108864 bytes; the sparse file reads as zero bytes. This one line has no
  // delimiter, so the parse error quotes all of it, which shows that exactly 64 MiB is still read.
  ASSERT_EQ(::truncate(Path("kordo").c_str(), off_t{64} << 20), 0);
  EXPECT_EQ(ReadError(), "While parsing config: key-value delimiter not found: " +
                             std::string(size_t{64} << 20, '\0'));
  // 67108865 bytes is refused before any parsing.
  ASSERT_EQ(::truncate(Path("kordo").c_str(), (off_t{64} << 20) + 1), 0);
  EXPECT_EQ(ReadError(),
            "read " + Path("kordo") + ": larger than 64 MiB, too large for a settings file");
}

TEST_F(ReadConf, ParseErrorsAndEmptyFiles) {
  // "[general\r\n" has no "]" and its error keeps the \r\n. After the back quote no further line
  // closes the value, so the second quoted part is empty. Empty files and files of comments only
  // read without error.
  const std::pair<std::string, std::string> cases[] = {
      {"[general]\nkordo-core\n",
       "While parsing config: key-value delimiter not found: kordo-core\n"},
      {"[general\r\n", "While parsing config: unclosed section: [general\r\n"},
      {"[]", "While parsing config: error creating new section: empty section name"},
      {"= x", "While parsing config: error creating new key: empty key name"},
      {"a = `x\n", "While parsing config: missing closing key quote from '`x\n' to ''"},
      {"", "ok"},
      {"# only a comment\n\n; another\n", "ok"},
  };
  for (const auto& [text, want] : cases) {
    Write("kordo.ini", text);
    EXPECT_EQ(ReadError(), want) << text;
  }
  Write("kordo.ini", "\n");
  base::Result<SettingsTable> table = readConf();
  ASSERT_TRUE(table.ok());
  // The default section is always there, but a section without keys gives no names.
  EXPECT_TRUE(table.value().names.empty());
}

TEST_F(ReadConf, ResolvesValueReferences) {
  Write("kordo.ini", "base = /opt\n[kordo-core]\ninstallDir = %(base)s/kordo\n");
  base::Result<SettingsTable> table = readConf();
  ASSERT_TRUE(table.ok());
  // The reference %(base)s in [kordo-core] is filled from the default section's base before the
  // table is built; the referenced value itself stays unchanged.
  EXPECT_EQ(LookupSetting(table.value(), "kordo-core.installdir"), "/opt/kordo");
  EXPECT_EQ(LookupSetting(table.value(), "default.base"), "/opt");
}

TEST_F(ReadConf, EveryReadSeesTheFileAsItStands) {
  Write("kordo.ini", "[s]\nk = 1\n");
  EXPECT_EQ(LookupSetting(readConf().value(), "s.k"), "1");
  Write("kordo.ini", "[s]\nk = 2\n");
  EXPECT_EQ(LookupSetting(readConf().value(), "s.k"), "2");
  // kordo.toml stands before kordo.ini in the candidate list, so it takes over at once.
  Write("kordo.toml", "[s]\nk = 3\n");
  EXPECT_EQ(LookupSetting(readConf().value(), "s.k"), "3");
  ASSERT_EQ(::unlink(Path("kordo.toml").c_str()), 0);
  ASSERT_EQ(::unlink(Path("kordo.ini").c_str()), 0);
  EXPECT_EQ(ReadError(), NotFound());
}

// Runs fn with standard output going to a file, and returns what it wrote.
std::string StdoutOf(const std::function<void()>& fn, const std::string& file) {
  // Standard output is saved so that it can be put back after fn.
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  fn();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // The file is read only after standard output is back, so it holds fn's output alone.
  return testutil::ReadFile(file);
}

TEST_F(ReadConf, WorkingDirectoryThatCannotBeFound) {
  const std::string gone = Path("gone");
  testutil::MakeDirs(gone);
  EnterDir(gone);
  // Once the working directory is removed, its absolute path can't be found.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  std::string error;
  const std::string out = StdoutOf([&] { error = ReadError(); }, Path("stdout"));
  // With no directory found, the brackets stay empty.
  EXPECT_EQ(error, "Config File \"kordo\" Not Found in \"[]\"");
  // Two ERROR lines, each with date and time, go to standard output: the failed path lookup, then
  // a message that ends in the system's error text.
  static const std::regex lines(
      "ERROR \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Couldn't discover absolute path\n"
      "ERROR \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d [^\n]*no such file or directory\n");
  EXPECT_TRUE(std::regex_match(out, lines)) << out;
}

using LoadConfTest = ConfDir;

TEST_F(LoadConfTest, OwnValueElseGeneral) {
  Write("kordo.ini",
        "[general]\n"
        "user = kordo\n"
        "srcname = general.tar.gz\n"
        "installDir = /opt\n"
        "[kordo-core]\n"
        "srcname = core.tar.gz\n"
        "user =\n"
        "installDir = \"\"\n"
        "sysDir = \"\"\n"
        "[kordo.web]\n"
        "user = web\n");
  // Each case reads the file anew; an empty own value, a missing key and a value of two quotes all
  // fall back to general.
  const std::pair<const char*, const char*> cases[] = {
      {"KORDO-CORE.SRCNAME", "core.tar.gz"},
      {"kordo-core.user", "kordo"},       // empty value: general's
      {"Kordo-Core.installDir", "/opt"},  // two quotes: empty, general's
      {"kordo-core.sysDir", ""},          // empty in both
      {"kordo-core.missing", ""},         // in neither
      {"kordo-agent.srcname", "general.tar.gz"},
      {"kordo.user", "kordo"},  // [kordo.web] gives kordo.web.user only
      {"kordo.web.user", "web"},
      {"kordo.web.srcname", ""},  // falls back to general.web.srcname
      {"general.user", "kordo"},
      {"user", ""},  // falls back to "general", never a setting
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(LoadConf(key), want) << key;
}

TEST_F(LoadConfTest, WithoutGeneralSection) {
  Write("kordo.ini", "[kordo-core]\nsrcname = core.tar.gz\n");
  // Without a [general] section, the fallback finds nothing and the result is empty text, not an
  // error.
  EXPECT_EQ(LoadConf("kordo-core.user"), "");
  EXPECT_EQ(LoadConf("kordo-core.srcname"), "core.tar.gz");
}

TEST_F(LoadConfTest, EveryCallReadsTheFileAnew) {
  Write("kordo.ini", "[general]\nuser = a\n");
  EXPECT_EQ(LoadConf("general.user"), "a");
  Write("kordo.ini", "[general]\nuser = b\n");
  EXPECT_EQ(LoadConf("general.user"), "b");
  ASSERT_EQ(::unlink(Path("kordo.ini").c_str()), 0);
  // EXPECT_EXIT runs LoadConf in a child process; the missing file makes it exit with code 1.
  EXPECT_EXIT(LoadConf("general.user"), testing::ExitedWithCode(1), FatalLine(NotFound()));
}

TEST_F(LoadConfTest, ReadFailuresEndTheProgram) {
  EXPECT_EXIT(LoadConf("general.user"), testing::ExitedWithCode(1), FatalLine(NotFound()));
  // The last line has no delimiter, so parsing fails.
  Write("kordo.ini", "[general]\nuser = kordo\nkordo-core\n");
  // The quoted line's own line end ends the log line.
  EXPECT_EXIT(LoadConf("general.user"), testing::ExitedWithCode(1),
              FatalLine("While parsing config: key-value delimiter not found: kordo-core\n"));
}

using GetListTest = ConfDir;

TEST_F(GetListTest, ComponentNames) {
  // [General] and [GENERAL] lower-case to general, and [general.extra] starts with general, so all
  // are left out; "[ general ]" keeps its blanks and is listed. Keys before any header give
  // "default".
  const std::pair<std::string, std::string> cases[] = {
      {"[general]\nuser = u\n[kordo-core]\nuser = c\n[kordo-agent]\nuser = a\n",
       "[kordo-core kordo-agent]"},
      {"[general]\nuser = u\n", "[]"},
      {"", "[]"},
      {"user = u\n[general]\nuser = g\n", "[default]"},
      {"[kordo.web]\nuser = w\n[kordo]\nuser = k\n", "[kordo]"},
      {"[Kordo-Core]\nuser = c\n[empty]\n", "[kordo-core]"},
      {"[General]\na = 1\n[GENERAL]\nb = 2\n[general.extra]\nc = 3\n[ general ]\nd = 4\n",
       "[ general ]"},
  };
  for (const auto& [text, want] : cases) {
    Write("kordo.ini", text);
    EXPECT_EQ(Joined(GetList()), want) << text;
  }
}

// LoadConf and GetList answer from the parsed file without building the
// whole settings table; they must answer exactly as the table would, also
// where lower-casing changes a name's length, names meet in one lower-cased
// form, or a dotted section meets a dotted key.
TEST_F(LoadConfTest, AnswersAsTheSettingsTableWould) {
  Write("kordo.ini",
        "top = t\n"
        "[general]\nuser = g\nweb.user = gw\n"
        "[Kordo-Core]\nUser = upper\nsrcname = a\n"
        "[kordo-core]\nuser = lower\nSrcName = b\n"
        "[a.b]\nc = section a.b\n"
        "[a]\nb.c = key b.c\nUSER = \n"
        "[\xC3\x84rger.x]\nK\xE2\x84\xAA = kelvin\n"  // Ä..., and the Kelvin sign
        "[\xC3\xA4rger]\nk = plain\n"                 // ä...
        "[\xE2\x84\xAA.web]\nuser = kelvin web\n"     // lower-cases to "k.web"
        "[k]\nweb.user = k web\n"
        "[ spaced ]\nuser = s\n"
        "[empty]\n"
        "[DEFAULT]\nmore = m\n"
        "[\xFF\xC3]\nraw = r\n");
  const base::Result<SettingsTable> read = readConf();
  ASSERT_TRUE(read.ok()) << read.error().text();
  const SettingsTable& table = read.value();
  // Every name is tried as it stands and again with ASCII letters upper-cased; non-ASCII bytes
  // stay as they are.
  std::vector<std::string> names = table.names;
  for (const std::string& name : table.names) {
    std::string upper = name;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    names.push_back(upper);
  }
  // Names that are absent, only a prefix of a setting, empty, or only a ".".
  for (const char* other : {"kordo-core.missing", "nowhere.user", "a.b", "a", "", ".", "k.web",
                            "general", "user", "empty.user", "\xC3\x84RGER.K"}) {
    names.emplace_back(other);
  }
  for (const std::string& name : names) {
    // The expected answer is built from the table exactly as LoadConf promises: own value, else
    // the value under FallbackKey.
    std::string want = LookupSetting(table, name);
    if (want.empty()) want = LookupSetting(table, FallbackKey(name));
    EXPECT_EQ(LoadConf(name), want) << name;
  }
  // GetList should give the table's top-level names without "general", in the same order.
  std::vector<std::string> tops;
  for (std::string& top : TopLevelNames(table)) {
    if (top != "general") tops.push_back(std::move(top));
  }
  EXPECT_EQ(GetList(), tops);
}

TEST_F(GetListTest, ReadFailuresEndTheProgram) {
  EXPECT_EXIT(GetList(), testing::ExitedWithCode(1), FatalLine(NotFound()));
  // "kordo" is the last candidate; its unclosed header fails the parse.
  Write("kordo", "[kordo-core\n");
  EXPECT_EXIT(GetList(), testing::ExitedWithCode(1),
              FatalLine("While parsing config: unclosed section: [kordo-core\n"));
}

}  // namespace
}  // namespace deploy
