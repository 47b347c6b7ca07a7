#include "deploy/deploy.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/errtext.h"
#include "base/fatal.h"
#include "deploy/checkSupportFiles.h"
#include "deploy/hostpaths.h"
#include "osCmd/osCmd.h"

namespace deploy {

namespace {

// The init script must run for everyone and stay writable by its owner only,
// whatever bits the file had and whatever the file-creation mask is.
constexpr mode_t kInitScriptMode = 0655;

}  // namespace

void Component::Install() const {
  if (base::Status s = osCmd::Extract(SrcName, InstallPath, SrcDir); !s.ok()) {
    base::Fatal(s.text());
  }
  if (base::Status s = osCmd::ChownDir(InstallPath + "/" + Name, User); !s.ok()) {
    base::Fatal("这里有错误", s.text());
  }
  // Nothing is rendered unless all of it comes from root or the account.
  if (base::Status s = CheckSupportFiles(*this); !s.ok()) base::Fatal(s.text());
  CopyFile("kordo_env.sh", HostPath("/etc/profile.d/kordo_env.sh"));
  // Every component of one installation directory shares its support files,
  // so each installation renders all of them again.
  for (const std::string& name : osCmd::FindFile(InstallPath + "/kordo/support-files/")) {
    if (IsUnitFile(name)) {
      CopyFile(name, HostPath("/usr/lib/systemd/system/") + name);
    } else if (IsInitScript(name)) {
      const std::string script = HostPath("/etc/init.d/") + name;
      CopyFile(name, script);
      if (::chmod(script.c_str(), kInitScriptMode) != 0) {
        base::Fatal(base::FileOpText("chmod", script, errno));
      }
    }
  }
}

// Nothing calls these; a component is only ever installed.
void Component::Uninstall() const {}
void Component::Reinstall() const {}

}  // namespace deploy
