/*
 * Drives both value checks through tables of accepted and refused values. Each message is compared
 * by its key prefix and reason suffix, so the quoting of the value is pinned only where a test
 * spells it out in full. Installation directories are checked in both modes, init and install,
 * each with its own expected result.
 */
#include "deploy/checkValues.h"

#include <gtest/gtest.h>

#include <string>

namespace deploy {
namespace {

using namespace std::string_literals;

// Turns a status into "ok" or its text, so one comparison covers both.
std::string Outcome(const base::Status& s) { return s.ok() ? "ok" : std::string(s.text()); }

TEST(CheckHostname, AcceptsHostNamesAndRefusesAnythingElse) {
  const std::string label63(63, 'a');
  // Three labels of 63 bytes, three dots and 61 bytes: 189 + 3 + 61 = 253, the longest name
  // accepted.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string value;
    std::string why;  // empty: accepted
  };
  // Cases sit at each limit and one past it: label63 + "a" makes a 64-byte label, and name253 +
  // "b" a 254-byte name. "node\0x"s uses the s suffix so that the NUL stays inside the value
  // instead of ending it.
  const Case cases[] = {
      {"", ""},
      {"kordo-node1", ""},
      {"node1.example.com", ""},
      {"N0DE-1.Example", ""},
      {"1", ""},
      {label63, ""},
      {name253, ""},
      {"kordo-node1\n10.6.6.6 www.bank.example",
       "a host name holds only letters, digits, \"-\" and \".\""},
      {"node alias", "a host name holds only letters, digits, \"-\" and \".\""},
      {"node\0x"s, "a host name holds only letters, digits, \"-\" and \".\""},
      {"nöde", "a host name holds only letters, digits, \"-\" and \".\""},
      {"node_1", "a host name holds only letters, digits, \"-\" and \".\""},
      {"-node", "a label of a host name neither starts nor ends with \"-\""},
      {"node.-x", "a label of a host name neither starts nor ends with \"-\""},
      {"node-", "a label of a host name neither starts nor ends with \"-\""},
      {".node", "a host name has no empty label (no leading, trailing or double \".\")"},
      {"node.", "a host name has no empty label (no leading, trailing or double \".\")"},
      {"a..b", "a host name has no empty label (no leading, trailing or double \".\")"},
      {label63 + "a", "a label of a host name is at most 63 bytes long"},
      {name253 + "b", "a host name is at most 253 bytes long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const base::Status s = CheckHostname("general.hostname", c.value);
    // An empty reason means the value is accepted.
    if (c.why.empty()) {
      EXPECT_EQ(Outcome(s), "ok");
    } else {
      // Only the key prefix and the reason suffix are compared, since the quoted value in between
      // depends on escaping.
      EXPECT_TRUE(Outcome(s).starts_with("invalid general.hostname \"")) << Outcome(s);
      EXPECT_TRUE(Outcome(s).ends_with("\": " + c.why)) << Outcome(s);
    }
  }
  // The value is quoted as every message quotes, line ends escaped.
  EXPECT_EQ(Outcome(CheckHostname("general.hostname", "a\nb c")),
            "invalid general.hostname \"a\\nb c\": a host name holds only letters, digits, \"-\" "
            "and \".\"");
}

TEST(CheckInstallDir, NoControlCharactersAndForInstallNeitherEmptyNorRoot) {
  struct Case {
    std::string value;
    std::string for_init;  // "ok" or the reason
    std::string for_install;
  };
  const std::string control = "the installation directory holds a control character";
  const std::string empty = "the installation directory is empty";
  const std::string root = "the installation directory is the root directory";
  // Non-ASCII bytes, spaces and "$" pass; control bytes fail in both modes, while the empty value
  // and spellings of the root fail for install alone.
  const Case cases[] = {
      {"/opt/kordo", "ok", "ok"},
      {"/opt/kordo/", "ok", "ok"},
      {"relative/dir", "ok", "ok"},
      {"/srv/$HOME/a b", "ok", "ok"},
      {"/opt/kördo", "ok", "ok"},
      {"/opt/kordo\n", control, control},
      {"/opt/\tkordo", control, control},
      {"/opt/kordo\x7f", control, control},
      {"/opt/k\0rdo"s, control, control},
      {"", "ok", empty},
      {"/", "ok", root},
      {"//", "ok", root},
      {"/./..//", "ok", root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string key = "kordo-core.installDir";
    // Each value is run for init (false) and for install (true), each against its own expected
    // result.
    for (const bool install : {false, true}) {
      const std::string& want = install ? c.for_install : c.for_init;
      const std::string got = Outcome(CheckInstallDir(key, c.value, install));
      if (want == "ok") {
        EXPECT_EQ(got, "ok");
      } else {
        EXPECT_TRUE(got.starts_with("invalid " + key + " \"")) << got;
        EXPECT_TRUE(got.ends_with("\": " + want)) << got;
      }
    }
  }
  // Pins the whole message, with another key, showing the key is used as given and "/" appears
  // quoted.
  EXPECT_EQ(Outcome(CheckInstallDir("a.installDir", "/", true)),
            "invalid a.installDir \"/\": the installation directory is the root directory");
}

}  // namespace
}  // namespace deploy
