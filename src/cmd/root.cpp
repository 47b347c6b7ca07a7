/*
 * Defines the root command, links the subcommand tree once and runs the process arguments through
 * cli::Execute, exiting with its status.
 */
#include "cmd/root.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/output.h"
#include "cli/execute.h"
#include "cmd/commands.h"

namespace cmd {

cli::Command& rootCmd() {
  static cli::Command root{
      .use = "kordo",
      .short_text = "Kordo 3.0 安装脚本",
      .run = [](cli::Command&, const std::vector<std::string>&) { base::WriteLine("kordo 命令"); },
  };
  return root;
}

cli::Command& BuildTree() {
  // Static flag so later calls don't add the four children again.
  static bool built = false;
  cli::Command& root = rootCmd();
  if (!built) {
    cli::AddChild(root, initCmd());
    cli::AddChild(root, installCmd());
    cli::AddChild(root, startCmd());
    cli::AddChild(root, versionCmd());
    built = true;
  }
  return root;
}

void Execute(int argc, char** argv) {
  cli::Command& root = BuildTree();
  std::vector<std::string> args;
  // argv[0], the program's own name, is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::exit(cli::Execute(root, args));
}

}  // namespace cmd
