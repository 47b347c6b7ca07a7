#include <cstdlib>

#include "base/fatal.h"
#include "base/output.h"
#include "base/quote.h"
#include "cli/command.h"
#include "cli/usage.h"
#include "cmd/commands.h"
#include "deploy/checkValues.h"
#include "deploy/deploy.h"
#include "deploy/loadConf.h"

namespace cmd {

const std::string_view example =
    "kordo install all           安装全部组件\n"
    "kordo install kordo-server kordo-agent    安装多个组件 kordo-server,kordo-agent \n";

cli::Command& installCmd() {
  static cli::Command install{
      .use = "install",
      .short_text = "安装 kordo 组件",
      .long_text = "安装 kordo 组件",
      .example = std::string(example),
      .run = [](cli::Command&, const std::vector<std::string>& args) { installComponents(args); },
      .plain_use_line = true,
  };
  return install;
}

bool isComponentName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

void installComponents(const std::vector<std::string>& args) {
  if (args.empty()) {
    base::WriteLine("kordo install -h");
    std::exit(1);
  }
  const std::vector<std::string> names =
      args.size() == 1 && args.front() == "all" ? deploy::GetList() : args;
  base::WriteLine(cli::ListText(names));

  // Each name becomes a tree that is handed to the component's account, so
  // one that reaches outside the installation directory stops the run
  // before anything at all is installed.
  for (const std::string& name : names) {
    if (!isComponentName(name)) {
      base::Fatal("invalid component name " + base::Quote(name) +
                  ": a component name must be one path element");
    }
  }

  for (const std::string& name : names) {
    deploy::Component component;
    component.Name = name;
    // Looked up in this order, each a fresh read of the settings file.
    component.User = deploy::LoadConf(name + ".user");
    component.SrcName = deploy::LoadConf(name + ".srcname");
    component.InstallPath = deploy::LoadConf(name + ".installDir");
    // Checked before anything is unpacked into it or handed on from it.
    if (base::Status s = deploy::CheckInstallDir(name + ".installDir", component.InstallPath, true);
        !s.ok()) {
      base::Fatal(s.text());
    }
    component.SrcDir = deploy::LoadConf(name + ".sysDir");
    component.Install();
    base::WriteLine(component.SrcName);
  }
}

}  // namespace cmd
