#include "deploy/initKordo.h"

#include "base/fatal.h"
#include "osCmd/osCmd.h"

namespace deploy {

void InitSys() { base::Fatal("init: not built yet"); }
void addMsg(std::string_view, std::string_view) { base::Fatal("init: not built yet"); }
base::Status cmd(std::string_view c, const std::vector<std::string>& args) {
  return osCmd::Run(c, args, nullptr);
}

}  // namespace deploy
