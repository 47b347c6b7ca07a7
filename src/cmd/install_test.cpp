/*
 * Tests the component-name rule and that the command tree is linked once, in order, with the
 * install example wired in.
 */
#include <gtest/gtest.h>

#include "cmd/commands.h"

namespace cmd {
namespace {

TEST(ComponentNameTest, OnePathElementOnly) {
  // Dots, blanks, a leading dash, a backslash and non-ASCII bytes all pass; only emptiness, the
  // exact names "." and "..", or a slash fail.
  for (const char* ok : {"kordo-core", "ALL", "all", "default", "...", ".hidden", "a..b", "a b",
                         "-h", "名字", "a\\b"}) {
    EXPECT_TRUE(isComponentName(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "/", "a/", "/a", "a/b", "../x", "./x", "x/.."}) {
    EXPECT_FALSE(isComponentName(bad)) << bad;
  }
}

TEST(CommandTreeTest, BuiltOnceInOrder) {
  cli::Command& root = BuildTree();
  EXPECT_EQ(&BuildTree(), &root);
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[0], &initCmd());
  EXPECT_EQ(root.children[1], &installCmd());
  EXPECT_EQ(root.children[2], &startCmd());
  EXPECT_EQ(root.children[3], &versionCmd());
  EXPECT_EQ(installCmd().example, example);
  EXPECT_EQ(example.size(), 134u);
}

}  // namespace
}  // namespace cmd
