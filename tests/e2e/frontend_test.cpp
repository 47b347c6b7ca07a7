// The command-line front end as users see it: every help, usage and error
// text, the exit status, and which stream gets what, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using Words = std::vector<std::string>;

// The command list that every root usage text shares, in alphabetical order. It includes help but
// not the hidden __complete command. Each description here is also the first line of that
// command's own help and its description in kCandidates, so changing one of them means changing
// all of them.
const std::string kCommandList =
    "Available Commands:\n"
    "  help        Help about any command\n"
    "  init        初始化 kordo 部署环境\n"
    "  install     安装 kordo 组件\n"
    "  start       kordo start [all|pgsql|kordo-core|kordo-app|]\n"
    "  version     kordo 版本号\n";

// The closing line of the root usage, used both in the help output and in the text shown after an
// unknown help topic.
const std::string kMoreInfo =
    "Use \"kordo [command] --help\" for more information about a command.\n";

// The root's usage once its help option is declared (help and error reports).
const std::string kRootUsage = "Usage:\n  kordo [flags]\n  kordo [command]\n\n" + kCommandList +
                               "\nFlags:\n  -h, --help   help for kordo\n\n" + kMoreInfo;

// The root's usage after an unknown help topic: no option declared yet.
const std::string kRootUsageBare =
    "Usage:\n  kordo\n  kordo [command]\n\n" + kCommandList + "\n" + kMoreInfo;

// The root's help is its one-line description, a blank line, then kRootUsage. The cases expect it
// for -h, --help, help, --help=true and for the root's help run from another program name.
const std::string kRootHelp = "Kordo 3.0 安装脚本\n\n" + kRootUsage;

// Outputs are compared byte for byte. The trailing space in the second example line and the two
// blank lines before Flags must stay as they are. Unlike the other commands, the Usage line here
// has no "[flags]".
const std::string kInstallUsage =
    "Usage:\n"
    "  kordo install\n"
    "\n"
    "Examples:\n"
    "kordo install all           安装全部组件\n"
    "kordo install kordo-server kordo-agent    安装多个组件 kordo-server,kordo-agent \n"
    "\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for install\n";

// The help that install -h, install --help and help install show: the description from
// kCommandList, a blank line, then the usage.
const std::string kInstallHelp = "安装 kordo 组件\n\n" + kInstallUsage;

// Builds the usage of a command that has no subcommands and no examples. For example,
// LeafUsage("init") gives "Usage:\n  kordo init [flags]\n\nFlags:\n  -h, --help   help for
// init\n". The same function builds the usage for version's option error.
std::string LeafUsage(const std::string& name) {
  return "Usage:\n  kordo " + name + " [flags]\n\nFlags:\n  -h, --help   help for " + name + "\n";
}

// Each leaf's help is its description line from kCommandList, a blank line, then its usage.
const std::string kInitHelp = "初始化 kordo 部署环境\n\n" + LeafUsage("init");
const std::string kStartHelp =
    "kordo start [all|pgsql|kordo-core|kordo-app|]\n\n" + LeafUsage("start");
const std::string kVersionHelp = "kordo 版本号\n\n" + LeafUsage("version");

// The help command's own usage. The cases expect it for help --x, and kHelpHelp wraps it.
const std::string kHelpUsage =
    "Usage:\n"
    "  kordo help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n";

// Expected for help help and help -h. It is also expected for help install -h, where the option
// makes help describe itself rather than install.
const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type kordo help [path to command] for full details.\n"
    "\n" +
    kHelpUsage;

// The usage of the hidden completion command. It is shown only when that command gets no argument.
// It is the same under both names, which the Aliases section lists.
const std::string kCompleteUsage =
    "Usage:\n"
    "  kordo __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n";

// What start prints, with or without the word all: one command per line, in the order given.
const std::string kStartOrder =
    "请依次执行\n"
    "service start pgsql\n"
    "systemctl start docker\n"
    "docker start kordo-frontend\n"
    "systemctl start kordo-core\n"
    "systemctl start kordo-agent\n"
    "systemctl start kordo-jdbc\n"
    "systemctl start kordo-java\n"
    "systemctl start kordo-app\n"
    "systemctl start nginx\n";

// Every completion request in these cases ends standard error with this line, whether or not it
// finds candidates. Standard output then ends with ":0".
const std::string kDirective = "Completion ended with directive: ShellCompDirectiveDefault\n";

// Completion candidates with descriptions, in the form name, tab, description. They are
// kCommandList's entries without help. __completeNoDesc prints only the names.
const std::string kCandidates =
    "init\t初始化 kordo 部署环境\n"
    "install\t安装 kordo 组件\n"
    "start\tkordo start [all|pgsql|kordo-core|kordo-app|]\n"
    "version\tkordo 版本号\n";

// One expected run: the arguments after the program name, the exact standard output, the exact
// standard error and the exit status.
struct Case {
  Words args;
  std::string out;
  std::string err;
  int status;
};

// An unknown-command error: the report on standard error, the bare text on
// standard output.
Case Unknown(Words args, const std::string& text) {
  // For example, Unknown({"foo"}, UnknownFor("\"foo\"")) expects standard output to be the message
  // plus a line end, and standard error to be "Error: " plus the message plus the hint to run
  // --help, with status 1. Suggestions are part of the text, so they show on both streams.
  return {std::move(args), text + "\n", "Error: " + text + "\nRun 'kordo --help' for usage.\n", 1};
}

// An option error: the report with the chosen command's usage and a blank line.
Case RunError(Words args, const std::string& text, const std::string& usage) {
  // Unlike Unknown, standard error carries the chosen command's usage instead of the hint,
  // followed by one extra blank line. For example, {"--bogus", "x", "install"} reports with
  // kInstallUsage, because the command is chosen from the words that are not options.
  return {std::move(args), text + "\n", "Error: " + text + "\n" + usage + "\n", 1};
}

// The caller passes the word already quoted, so that escaped forms can be spelt out. For example,
// a word holding a quote, a backslash and a tab is expected as "a\"b\\c\td".
std::string UnknownFor(const std::string& quoted_word) {
  return "unknown command " + quoted_word + " for \"kordo\"";
}

// The message for a value that the help option can't take as a boolean; the value appears twice.
// For example, Invalid("") expects parsing "" in the text.
std::string Invalid(const std::string& value) {
  return "invalid argument \"" + value + "\" for \"-h, --help\" flag: parsing \"" + value +
         "\": invalid syntax";
}

// Every run happens in an empty directory, without a settings file and
// without a completion debug file.
testutil::ProgramResult RunIn(const Words& args, const std::string& cwd) {
  // BASH_COMP_DEBUG_FILE gets no value here, while CompletionDebugFileTest sets it to a path. The
  // expected completion outputs in OutputsAndStatus hold for this environment.
  return testutil::RunKordo(args, cwd, testutil::EnvWith({{"BASH_COMP_DEBUG_FILE", std::nullopt}}));
}

TEST(FrontendTest, OutputsAndStatus) {
  // Notable expectations in this table: words beginning with -test. are passed over and not
  // reported. Extra words after version, start all or a help topic are ignored. An unknown help
  // topic goes to standard error with status 0. Suggestions ignore case and can list two commands.
  // __complete after a flag parse error still offers every command.
  const Case cases[] = {
      // Run actions of the root, start and version.
      {{}, "kordo 命令\n", "", 0},
      {{""}, "kordo 命令\n", "", 0},
      {{"--", "install"}, "kordo 命令\n", "", 0},
      {{"--help=false"}, "kordo 命令\n", "", 0},
      {{"-h=0", "--", "x"}, "kordo 命令\n", "", 0},
      {{"version"}, "kordo v3.0\n", "", 0},
      {{"version", "x", "install"}, "kordo v3.0\n", "", 0},
      {{"-test.v", "version"}, "kordo v3.0\n", "", 0},
      {{"version", "-test.run=X"}, "kordo v3.0\n", "", 0},
      {{"start"}, kStartOrder, "", 0},
      {{"start", "all"}, kStartOrder, "", 0},

      // The install driver without names: a hint, status 1, no settings read.
      {{"install"}, "kordo install -h\n", "", 1},
      {{"install", "--help=false"}, "kordo install -h\n", "", 1},

      // Help texts, on standard output.
      {{"-h"}, kRootHelp, "", 0},
      {{"--help"}, kRootHelp, "", 0},
      {{"help"}, kRootHelp, "", 0},
      {{"-h", "install"}, kRootHelp, "", 0},  // "install" is taken as the value of -h
      {{"--help=true"}, kRootHelp, "", 0},
      {{"install", "-h"}, kInstallHelp, "", 0},
      {{"install", "--help"}, kInstallHelp, "", 0},
      {{"install", "all", "-h"}, kInstallHelp, "", 0},
      {{"install", "-htest.v"}, kInstallHelp, "", 0},
      {{"help", "install"}, kInstallHelp, "", 0},
      {{"help", "install", "x"}, kInstallHelp, "", 0},
      {{"init", "-h"}, kInitHelp, "", 0},
      {{"help", "init"}, kInitHelp, "", 0},
      {{"start", "--help"}, kStartHelp, "", 0},
      {{"version", "-h"}, kVersionHelp, "", 0},
      {{"help", "help"}, kHelpHelp, "", 0},
      {{"help", "-h"}, kHelpHelp, "", 0},
      {{"help", "install", "-h"}, kHelpHelp, "", 0},

      // Unknown help topics: standard error only, status 0.
      {{"help", "foo"}, "", "Unknown help topic [`foo`]\n" + kRootUsageBare, 0},
      {{"help", "foo", "bar"}, "", "Unknown help topic [`foo` `bar`]\n" + kRootUsageBare, 0},
      {{"help", "a`b"}, "", "Unknown help topic [\"a`b\"]\n" + kRootUsageBare, 0},
      {{"help", "__complete"}, "", "Unknown help topic [`__complete`]\n" + kRootUsageBare, 0},

      // Unknown commands, with and without suggestions.
      Unknown({"foo"}, UnknownFor("\"foo\"")),
      Unknown({"hel"}, UnknownFor("\"hel\"")),
      Unknown({"x"}, UnknownFor("\"x\"")),
      Unknown({"instal"}, UnknownFor("\"instal\"") + "\n\nDid you mean this?\n\tinstall\n"),
      Unknown({"Install"}, UnknownFor("\"Install\"") + "\n\nDid you mean this?\n\tinstall\n"),
      Unknown({"INIT"}, UnknownFor("\"INIT\"") + "\n\nDid you mean this?\n\tinit\n"),
      Unknown({"ins"}, UnknownFor("\"ins\"") + "\n\nDid you mean this?\n\tinit\n\tinstall\n"),
      Unknown({"in"}, UnknownFor("\"in\"") + "\n\nDid you mean this?\n\tinit\n\tinstall\n"),
      Unknown({"verison"}, UnknownFor("\"verison\"") + "\n\nDid you mean this?\n\tversion\n"),
      Unknown({"-h", "install", "all"}, UnknownFor("\"all\"")),
      Unknown({"__completeNoDes"}, UnknownFor("\"__completeNoDes\"")),
      Unknown({"a\"b\\c\td"}, UnknownFor("\"a\\\"b\\\\c\\td\"")),

      // Option errors, with the chosen command's usage.
      RunError({"--bogus"}, "unknown flag: --bogus", kRootUsage),
      RunError({"--HELP"}, "unknown flag: --HELP", kRootUsage),
      RunError({"---x"}, "bad flag syntax: ---x", kRootUsage),
      RunError({"-hx"}, "unknown shorthand flag: 'x' in -x", kRootUsage),
      RunError({"--help=yes"}, Invalid("yes"), kRootUsage),
      RunError({"--help="}, Invalid(""), kRootUsage),
      RunError({"install", "--bogus"}, "unknown flag: --bogus", kInstallUsage),
      RunError({"--bogus", "x", "install"}, "unknown flag: --bogus", kInstallUsage),
      RunError({"install", "all", "-x"}, "unknown shorthand flag: 'x' in -x", kInstallUsage),
      RunError({"version", "--version"}, "unknown flag: --version", LeafUsage("version")),
      RunError({"help", "--x"}, "unknown flag: --x", kHelpUsage),

      // Completion requests.
      RunError({"__complete"}, "requires at least 1 arg(s), only received 0", kCompleteUsage),
      RunError({"__completeNoDesc"}, "requires at least 1 arg(s), only received 0", kCompleteUsage),
      {{"__complete", ""}, kCandidates + ":0\n", kDirective, 0},
      {{"__completeNoDesc", ""}, "init\ninstall\nstart\nversion\n:0\n", kDirective, 0},
      {{"__complete", "in"},
       "init\t初始化 kordo 部署环境\ninstall\t安装 kordo 组件\n:0\n",
       kDirective,
       0},
      {{"__complete", "h"}, ":0\n", kDirective, 0},
      {{"__complete", "_"}, ":0\n", kDirective, 0},
      {{"__complete", "-"}, ":0\n", kDirective, 0},
      {{"__complete", "-h"}, ":0\n", kDirective, 0},
      {{"__complete", "install", ""}, ":0\n", kDirective, 0},
      {{"__complete", "foo", ""},
       ":0\n",
       "[Debug] [Error] Unable to find a command for arguments: [foo]\n" + kDirective,
       0},
      {{"__complete", "--help="},
       ":0\n",
       "[Debug] [Error] Subcommand 'kordo' does not support flag 'help'\n" + kDirective,
       0},
      {{"__complete", "install", "--x", ""},
       ":0\n",
       "[Debug] [Error] Subcommand 'install' does not support flag 'x'\n" + kDirective,
       0},
      {{"__complete", "-h", "a", ""},
       kCandidates + ":0\n",
       "[Debug] [Error] Error while parsing flags from args [-h a]: unknown shorthand flag: 'h' "
       "in -h\n" +
           kDirective,
       0},
      {{"__completeNoDesc", "-h", "a", "i"},
       "init\ninstall\n:0\n",
       "[Debug] [Error] Error while parsing flags from args [-h a]: unknown shorthand flag: 'h' "
       "in -h\n" +
           kDirective,
       0},
  };

  // One directory serves every case. The loop runs them in table order.
  testutil::TempDir dir;
  for (const Case& c : cases) {
    testutil::ProgramResult r = RunIn(c.args, dir.path());
    // The label names the failing case in each message, because all the cases share this single
    // test.
    std::string label = "kordo " + ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.exit_code, c.status) << label;
  }
}

// The program is started under a different argv[0], but its help still reads kordo. The name in
// help texts therefore does not come from the file name it was started by.
TEST(FrontendTest, ProgramFileNameDoesNotShow) {
  testutil::TempDir dir;
  testutil::ProgramRun run;
  run.path = testutil::KordoBin();
  run.argv0 = "/some/where/installer";
  run.args = {"-h"};
  run.cwd = dir.path();
  EXPECT_EQ(testutil::RunProgram(run).out, kRootHelp);
}

// Each test gets its own dir_, and each Complete call runs the completion command there with
// BASH_COMP_DEBUG_FILE set to the given path.
class CompletionDebugFileTest : public ::testing::Test {
 protected:
  // For example, Complete({"foo", ""}, log) runs "__complete foo ''" with the debug file set to
  // log.
  testutil::ProgramResult Complete(const Words& args, const std::string& debug_file) {
    Words full = {"__complete"};
    full.insert(full.end(), args.begin(), args.end());
    return testutil::RunKordo(full, dir_.path(),
                              testutil::EnvWith({{"BASH_COMP_DEBUG_FILE", debug_file}}));
  }
  testutil::TempDir dir_;
};

TEST_F(CompletionDebugFileTest, ErrorLinesAreAppended) {
  const std::string log = dir_ / "debug.log";
  // The umask is fixed only around the first run, the one that creates the file. This makes the
  // expected mode 0644 independent of the test runner's own umask. It is restored right away so
  // later runs and tests are unaffected.
  mode_t old = umask(022);
  testutil::ProgramResult r = Complete({"foo", ""}, log);
  umask(old);
  EXPECT_EQ(r.out, ":0\n");
  EXPECT_EQ(r.err, "[Debug] [Error] Unable to find a command for arguments: [foo]\n" + kDirective);
  EXPECT_EQ(r.exit_code, 0);

  // A second failing request with a different error. The file must then hold both lines in order,
  // so each run appends rather than overwrites.
  r = Complete({"--help="}, log);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testutil::ReadFile(log),
            "[Debug] [Error] Unable to find a command for arguments: [foo]\n"
            "[Debug] [Error] Subcommand 'kordo' does not support flag 'help'\n");
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  // The mask 07777 keeps the permission bits and the setuid, setgid and sticky bits, so any extra
  // special bit would also fail this check.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A request that succeeds writes nothing there.
  r = Complete({"in"}, log);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testutil::ReadFile(log),
            "[Debug] [Error] Unable to find a command for arguments: [foo]\n"
            "[Debug] [Error] Subcommand 'kordo' does not support flag 'help'\n");
}

// The first path lies under directories that don't exist, and the second is the test's directory
// itself. Neither can be opened as a debug file, yet the completion output, the error line and
// status 0 are the same as without one.
TEST_F(CompletionDebugFileTest, UnopenableFileIsPassedOver) {
  for (const std::string& log : {dir_ / "no/such/dir/debug.log", dir_.path()}) {
    testutil::ProgramResult r = Complete({"foo", ""}, log);
    EXPECT_EQ(r.out, ":0\n") << log;
    EXPECT_EQ(r.err, "[Debug] [Error] Unable to find a command for arguments: [foo]\n" + kDirective)
        << log;
    EXPECT_EQ(r.exit_code, 0) << log;
  }
  // The missing parent directories are not created on the way.
  EXPECT_FALSE(testutil::Exists(dir_ / "no"));
}

// Component names become directories under the installation directory that
// are handed to the service account, so a name that isn't one path element
// is refused before anything is looked up or installed. Without a settings
// file, any lookup would end the run with another message.
TEST(InstallNamesTest, RefusedBeforeAnyLookup) {
  // list_line is what install prints first: all the names given, in brackets and separated by
  // spaces, before any check. quoted is the first refused name, as the fatal line spells it. In
  // the case with "kordo-core", "x" and "/etc", only "/etc" is refused, even though x names no
  // known component.
  struct NameCase {
    Words args;
    std::string list_line;
    std::string quoted;
  };
  // The names cover "." and "..", the empty name, any slash (leading, inside or trailing) and a
  // name after "--" or after all. A quote inside a name, as in a"b, is accepted; the slash in c/
  // is what is refused.
  const NameCase cases[] = {
      {{"install", ".."}, "[..]\n", "\"..\""},
      {{"install", "ok", ".."}, "[ok ..]\n", "\"..\""},
      {{"install", "--", "../.."}, "[../..]\n", "\"../..\""},
      {{"install", "."}, "[.]\n", "\".\""},
      {{"install", ""}, "[]\n", "\"\""},
      {{"install", "a/b"}, "[a/b]\n", "\"a/b\""},
      {{"install", "/"}, "[/]\n", "\"/\""},
      {{"install", "kordo-core", "x", "/etc"}, "[kordo-core x /etc]\n", "\"/etc\""},
      {{"install", "a\"b", "c/"}, "[a\"b c/]\n", "\"c/\""},
      {{"install", "all", ".."}, "[all ..]\n", "\"..\""},
  };
  testutil::TempDir dir;
  for (const NameCase& c : cases) {
    testutil::ProgramResult r = RunIn(c.args, dir.path());
    std::string label = "kordo " + ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.list_line) << label;
    EXPECT_TRUE(testutil::IsFatalLine(r.err, "invalid component name " + c.quoted +
                                                 ": a component name must be one path element"))
        << label << ": " << r.err;
    // Every refusal ends with status 1.
    EXPECT_EQ(r.exit_code, 1) << label;
  }
}

// The same check applies to names taken from the settings file's sections when install all is
// given. The general section is not listed as a component.
TEST(InstallNamesTest, RefusedFromTheSettingsFile) {
  testutil::TempDir dir;
  // The section [a/b] lists the component a/b, whose tree would be
  // installDir/a/b: two levels down, and "a" never handed over.
  testutil::WriteFile(dir / "kordo.ini",
                      "[general]\nuser = kordo\ninstallDir = /opt\n[a/b]\nsrcname = x.tar.gz\n");
  testutil::ProgramResult r = RunIn({"install", "all"}, dir.path());
  // The list line shows the names found in the settings file: only the section a/b.
  EXPECT_EQ(r.out, "[a/b]\n");
  EXPECT_TRUE(testutil::IsFatalLine(
      r.err, "invalid component name \"a/b\": a component name must be one path element"))
      << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
