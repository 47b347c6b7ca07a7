// The completion scripts of packaging/, run in the real shells: bash's
// (kordo.bash), zsh's (kordo.zsh) and fish's (kordo.fish). Each asks kordo for
// candidates through the hidden completion request and adds the component
// names of the settings file after "install".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/sandbox_run.h"
#include "support/testutil.h"

namespace {

using Words = std::vector<std::string>;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Sources the script and calls its completion function the way bash does on
// <Tab>: COMP_WORDS holds the words, the last one being the word at the cursor.
const char kDriver[] = R"(source "$1" || exit 3
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_kordo || exit 4
for w in "${COMPREPLY[@]}"; do printf '%s\n' "$w"; done
)";

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandboxrun::SourceDir().empty()) << "KORDO_SOURCE_DIR is not set";
    testutil::MakeDirs(bin_);
    testutil::MakeDirs(work_);
  }

  // The kordo that the script finds first on PATH is the one under test.
  void UseBuiltKordo() {
    ASSERT_EQ(symlink(testutil::KordoBin().c_str(), (bin_ + "/kordo").c_str()), 0);
  }

  // A stand-in kordo that records its arguments and prints `answer`.
  void UseStubKordo(const std::string& answer, int status = 0) {
    testutil::WriteStub(bin_, "kordo",
                        "printf '%s\\n' \"$@\" > '" + args_file_ + "'\nprintf '" + answer +
                            "'\nexit " + std::to_string(status) + "\n");
  }

  std::string StubArgs() { return testutil::ReadFile(args_file_); }

  void WriteSettings(const std::string& name, const std::string& text) {
    testutil::WriteFile(work_ + "/" + name, text);
  }

  // COMPREPLY after completing `words` in the bundle directory.
  std::vector<std::string> Complete(const Words& words) {
    testutil::ProgramRun run;
    // A watchdog, not a time limit: a script that blocks (on a FIFO, on
    // standard input) fails the test instead of hanging the suite.
    run.path = "/usr/bin/timeout";
    run.args = {"60", "/bin/bash", "--norc", "--noprofile", "-c", kDriver};
    run.args.emplace_back("bash");                                          // $0
    run.args.push_back(sandboxrun::SourceDir() + "/packaging/kordo.bash");  // $1
    run.args.insert(run.args.end(), words.begin(), words.end());
    const char* path = std::getenv("PATH");
    run.env = testutil::EnvWith({{"PATH", bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                                 {"BASH_ENV", std::nullopt},
                                 {"LC_ALL", "C"}});
    run.cwd = work_;
    auto result = testutil::RunProgram(run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return Lines(result.out);
  }

  testutil::TempDir dir_;
  std::string bin_ = dir_ / "bin";
  std::string work_ = dir_ / "work";
  std::string args_file_ = dir_ / "args";
};

// Commands come from kordo itself, in its order, with the descriptions cut off.
TEST_F(CompletionTest, CommandsComeFromKordo) {
  UseBuiltKordo();
  struct Case {
    Words words;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"kordo", "in"}, {"init", "install"}},
      {{"kordo", ""}, {"init", "install", "start", "version"}},
      {{"kordo", "ver"}, {"version"}},
      {{"kordo", "st"}, {"start"}},
      {{"kordo", "x"}, {}},
      {{"kordo", "__c"}, {}},  // the completion request is never offered
      {{"kordo", "version", ""}, {}},
      {{"kordo", "install", "-"}, {}},  // kordo offers no option here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.words), c.want)
        << "completing after " << ::testing::PrintToString(c.words);
  }
}

// After "install": "all" and the sections of the settings file, lower-cased,
// once each, without general; names already given are not offered again.
TEST_F(CompletionTest, InstallOffersAllAndComponents) {
  UseBuiltKordo();
  WriteSettings("kordo.ini",
                "[general]\nuser = kordo\n\n[kordo-core]\nsrcname = core.tar.gz\n"
                "[Kordo-Agent]\nsrcname = agent.zip\n[kordo-app]\nsrcname = app.zip\n");
  struct Case {
    Words words;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"kordo", "install", ""}, {"all", "kordo-core", "kordo-agent", "kordo-app"}},
      {{"kordo", "install", "kordo-a"}, {"kordo-agent", "kordo-app"}},
      {{"kordo", "install", "a"}, {"all"}},
      {{"kordo", "install", "kordo-core", ""}, {"kordo-agent", "kordo-app"}},
      {{"kordo", "install", "kordo-core", "kordo-app", "k"}, {"kordo-agent"}},
      {{"kordo", "install", "all", ""}, {}},
      {{"kordo", "install", "nothing"}, {}},
      {{"kordo", "install", "-h", "kordo-c"}, {"kordo-core"}},
      {{"kordo", "install", "--", "kordo-c"}, {"kordo-core"}},
      {{"kordo", "version", ""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Complete(c.words), c.want)
        << "completing after " << ::testing::PrintToString(c.words);
  }
}

TEST_F(CompletionTest, InstallWithoutSettingsFileOffersAll) {
  UseBuiltKordo();
  EXPECT_EQ(Complete({"kordo", "install", ""}), std::vector<std::string>{"all"});
}

// The section names are read the way kordo reads them: byte-order mark and
// leading blanks skipped, CRLF line ends, the part before the first ".", and
// the default section left out.
TEST_F(CompletionTest, SectionNamesAsKordoListsThem) {
  UseBuiltKordo();
  WriteSettings("kordo.ini",
                "\xEF\xBB\xBF[kordo-core]\r\nsrcname = a.tar.gz\r\n"
                "  [kordo.web]\nuser = x\n"
                "[GENERAL]\nuser = y\n"
                "[general.extra]\nuser = z\n"
                "[DEFAULT]\nbase = /opt\n"
                "; [commented]\n"
                "key = [not-a-section]\n"
                "[unclosed\n"
                "[with blank]\nuser = w\n"
                "[a/b]\nuser = v\n"
                "[KORDO-CORE]\nuser = u\n"
                "[db$1]\nuser = t\n");
  EXPECT_EQ(Complete({"kordo", "install", ""}),
            (std::vector<std::string>{"all", "kordo-core", "kordo", "db\\$1"}));
}

// The settings file is the first candidate name that exists and is not a
// directory, as for kordo itself.
TEST_F(CompletionTest, SettingsFileFoundLikeKordo) {
  UseBuiltKordo();
  WriteSettings("kordo.ini", "[from-ini]\na = b\n");
  WriteSettings("kordo.json", "[from-json]\na = b\n");
  EXPECT_EQ(Complete({"kordo", "install", "from"}), std::vector<std::string>{"from-json"});

  testutil::RemoveTree(work_ + "/kordo.json");
  testutil::RemoveTree(work_ + "/kordo.ini");
  testutil::MakeDirs(work_ + "/kordo.ini");
  WriteSettings("kordo", "[from-bare]\na = b\n");
  EXPECT_EQ(Complete({"kordo", "install", "from"}), std::vector<std::string>{"from-bare"});

  // A FIFO is kordo's settings file too, but reading it would hang the shell.
  testutil::RemoveTree(work_ + "/kordo");
  ASSERT_EQ(mkfifo((work_ + "/kordo").c_str(), 0644), 0);
  EXPECT_EQ(Complete({"kordo", "install", ""}), std::vector<std::string>{"all"});
}

// The request names the words before the cursor and the word at the cursor,
// the empty one included.
TEST_F(CompletionTest, AsksKordoWithTheWords) {
  UseStubKordo(":0\\n");
  Complete({"kordo", "install", "kordo-c"});
  EXPECT_EQ(StubArgs(), "__completeNoDesc\ninstall\nkordo-c\n");
  Complete({"kordo", ""});
  EXPECT_EQ(StubArgs(), "__completeNoDesc\n\n");
  Complete({"kordo", "-h", "x y", "v"});
  EXPECT_EQ(StubArgs(), "__completeNoDesc\n-h\nx y\nv\n");
}

// The answer's last line is the directive; candidates are kept only from a
// complete answer, and the error directive offers nothing at all.
TEST_F(CompletionTest, HonoursTheDirectiveLine) {
  struct Case {
    std::string answer;
    int status;
    Words words;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"alpha\\tthe first\\nbeta\\n:0\\n", 0, {"kordo", ""}, {"alpha", "beta"}},
      {"alpha\\tthe first\\nbeta\\n:0\\n", 0, {"kordo", "b"}, {"beta"}},
      {"alpha\\n:4\\n", 0, {"kordo", ""}, {"alpha"}},
      {"alpha\\n:0", 0, {"kordo", ""}, {"alpha"}},         // no final line end
      {"alpha\\n:1\\n", 0, {"kordo", ""}, {}},             // error
      {"alpha\\n:1\\n", 0, {"kordo", "install", ""}, {}},  // error: not even "all"
      {"alpha\\nbeta\\n", 0, {"kordo", ""}, {}},           // no directive line
      {"alpha\\n:x\\n", 0, {"kordo", ""}, {}},
      {"alpha\\n:0\\n", 1, {"kordo", ""}, {}},  // kordo failed
      {"", 0, {"kordo", "install", ""}, {"all"}},
  };
  for (const auto& c : cases) {
    UseStubKordo(c.answer, c.status);
    EXPECT_EQ(Complete(c.words), c.want) << "answer " << ::testing::PrintToString(c.answer);
  }
}

// zsh and fish complete a typed command line in the shell itself: zsh in an
// interactive zsh on a pseudo-terminal, where a Tab runs the completion
// system (compadd is wrapped to write the candidates it is handed that match
// the word), fish through `complete -C`.
const char kZshDriver[] = R"zsh(zmodload zsh/zpty || exit 3
out=$TMPDIR/zsh-complete
rm -f -- $out $out.done
zpty z zsh -f -i || exit 3
zpty -w z "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; (( \$#hits )) && print -rl -- \$hits >> ${(q)out}; builtin compadd \"\$@\"; }"
zpty -w z "_kordo_test_done() { : >> ${(q)out}.done; }; comppostfuncs=(_kordo_test_done)"
zpty -w -n z "$2"$'\t'
while [[ ! -e $out.done ]]; do
  zpty -r -t z junk || sleep 0.05
done
zpty -d z
[[ ! -e $out ]] || cat -- $out
)zsh";

const char kFishDriver[] =
    R"(source $argv[1]; or exit 3
for line in (complete -C $argv[2]); printf '%s\n' (string split -m1 \t -- $line)[1]; end
)";

struct Shell {
  std::string name;
  std::string path;
};

void PrintTo(const Shell& shell, std::ostream* os) { *os << shell.name; }

class ShellCompletionTest : public CompletionTest, public ::testing::WithParamInterface<Shell> {
 protected:
  void SetUp() override {
    CompletionTest::SetUp();
    if (access(GetParam().path.c_str(), X_OK) != 0) {
      GTEST_SKIP() << GetParam().path << " is missing (tools/install-deps installs it)";
    }
    // zsh finds completion functions by file name (_kordo) on $fpath.
    testutil::MakeDirs(fpath_);
    ASSERT_EQ(symlink((sandboxrun::SourceDir() + "/packaging/kordo.zsh").c_str(),
                      (fpath_ + "/_kordo").c_str()),
              0);
  }

  // The candidates the shell offers for `line`, typed in the bundle directory.
  std::vector<std::string> CompleteLine(const std::string& line) {
    testutil::ProgramRun run;
    run.path = GetParam().path;
    if (GetParam().name == "zsh") {
      run.args = {"-f", "-c", kZshDriver, "zsh", fpath_, line};
    } else {
      run.args = {"--no-config", "-c", kFishDriver,
                  sandboxrun::SourceDir() + "/packaging/kordo.fish", line};
    }
    const char* path = std::getenv("PATH");
    run.env = testutil::EnvWith({{"PATH", bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                                 {"HOME", home_},
                                 {"XDG_CONFIG_HOME", home_ + "/.config"},
                                 {"XDG_DATA_HOME", home_ + "/.local/share"},
                                 {"TMPDIR", dir_.path()},
                                 {"ZDOTDIR", std::nullopt},
                                 {"LC_ALL", "C.UTF-8"}});
    run.cwd = work_;
    auto result = testutil::RunProgram(run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return Lines(result.out);
  }

  std::string fpath_ = dir_ / "zfunc";
  std::string home_ = dir_ / "home";
};

// The same candidates as in bash: kordo's commands, and after "install" "all"
// and the components of the settings file, each named once.
TEST_P(ShellCompletionTest, OffersCommandsAndComponents) {
  UseBuiltKordo();
  WriteSettings("kordo.ini",
                "[general]\nuser = kordo\n\n[kordo-core]\nsrcname = core.tar.gz\n"
                "[Kordo-Agent]\nsrcname = agent.zip\n[kordo-app]\nsrcname = app.zip\n"
                "[kordo-core.extra]\nuser = x\n[with blank]\nuser = y\n");
  const std::map<std::string, std::vector<std::string>> cases = {
      {"kordo ", {"init", "install", "start", "version"}},
      {"kordo ins", {"install"}},
      {"kordo install ", {"all", "kordo-core", "kordo-agent", "kordo-app"}},
      {"kordo install kordo-a", {"kordo-agent", "kordo-app"}},
      {"kordo install kordo-core ", {"kordo-agent", "kordo-app"}},
      {"kordo install all ", {}},
      {"kordo install -- kordo-c", {"kordo-core"}},
      // kordo offers nothing after help and lets file names be offered.
      {"kordo help ", {"kordo.ini"}},
  };
  for (const auto& [line, want] : cases) {
    EXPECT_EQ(CompleteLine(line), want) << GetParam().name << " completing \"" << line << "\"";
  }
}

// The request names the words before the cursor and the word at the cursor;
// the directive line decides whether file names stand in for no candidate,
// and the error directive offers nothing at all.
TEST_P(ShellCompletionTest, AsksKordoAndHonoursTheDirective) {
  WriteSettings("notes.txt", "");
  UseStubKordo(":0\\n");
  CompleteLine("kordo install kordo-c");
  EXPECT_EQ(StubArgs(), "__complete\ninstall\nkordo-c\n");

  struct Case {
    std::string answer;
    int status;
    std::string line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"alpha\\tthe first\\nbeta\\n:0\\n", 0, "kordo ", {"alpha", "beta"}},
      {"alpha\\tthe first\\nbeta\\n:0\\n", 0, "kordo b", {"beta"}},
      {":0\\n", 0, "kordo help ", {"notes.txt"}},
      {":4\\n", 0, "kordo help ", {}},                  // no file names
      {"alpha\\n:1\\n", 0, "kordo ", {}},               // error
      {"alpha\\n:1\\n", 0, "kordo install ", {}},       // error: not even "all"
      {"alpha\\nbeta\\n", 0, "kordo ", {"notes.txt"}},  // no directive line
      {"alpha\\n:0\\n", 1, "kordo ", {"notes.txt"}},    // kordo failed
  };
  for (const auto& c : cases) {
    UseStubKordo(c.answer, c.status);
    EXPECT_EQ(CompleteLine(c.line), c.want)
        << GetParam().name << " completing \"" << c.line << "\" with answer "
        << ::testing::PrintToString(c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellCompletionTest,
                         ::testing::Values(Shell{"zsh", "/usr/bin/zsh"},
                                           Shell{"fish", "/usr/bin/fish"}),
                         [](const ::testing::TestParamInfo<Shell>& shell) {
                           return shell.param.name;
                         });

}  // namespace
