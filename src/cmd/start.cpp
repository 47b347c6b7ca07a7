/*
 * Defines the start command, which starts nothing itself: its run action prints a fixed list of
 * service commands for the administrator to run by hand in order.
 */
#include "base/output.h"
#include "cli/command.h"
#include "cmd/commands.h"

namespace cmd {

namespace {

// The order in which the administrator starts the services by hand.
constexpr std::string_view kStartOrder =
    "请依次执行\n"
    "service start pgsql\n"
    "systemctl start docker\n"
    "docker start kordo-frontend\n"
    "systemctl start kordo-core\n"
    "systemctl start kordo-agent\n"
    "systemctl start kordo-jdbc\n"
    "systemctl start kordo-java\n"
    "systemctl start kordo-app\n"
    "systemctl start nginx";

}  // namespace

// Any arguments given are ignored; the printed list is the same every time.
cli::Command& startCmd() {
  static cli::Command start{
      .use = "start",
      .short_text = "kordo start [all|pgsql|kordo-core|kordo-app|]",
      .run = [](cli::Command&, const std::vector<std::string>&) { base::WriteLine(kStartOrder); },
  };
  return start;
}

}  // namespace cmd
