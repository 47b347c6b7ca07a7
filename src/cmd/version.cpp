/*
 * The version command record, built on first call; its run action prints a fixed version line,
 * ignoring arguments.
 */
#include "base/output.h"
#include "cli/command.h"
#include "cmd/commands.h"

namespace cmd {

cli::Command& versionCmd() {
  static cli::Command version{
      .use = "version",
      .short_text = "kordo 版本号",
      .run = [](cli::Command&, const std::vector<std::string>&) { base::WriteLine("kordo v3.0"); },
  };
  return version;
}

}  // namespace cmd
