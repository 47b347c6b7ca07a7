/*
 * The init command record, built on first call; running it calls deploy::InitSys, ignoring any
 * arguments.
 */
#include "cli/command.h"
#include "cmd/commands.h"
#include "deploy/initKordo.h"

namespace cmd {

cli::Command& initCmd() {
  static cli::Command init{
      .use = "init",
      .short_text = "初始化 kordo 部署环境",
      .run = [](cli::Command&, const std::vector<std::string>&) { deploy::InitSys(); },
  };
  return init;
}

}  // namespace cmd
