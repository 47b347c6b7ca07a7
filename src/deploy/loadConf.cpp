#include "deploy/loadConf.h"

#include "base/fatal.h"

namespace deploy {

base::Result<SettingsTable> readConf() { return base::Status::Error("settings: not built yet"); }
std::string LoadConf(std::string_view) { base::Fatal("settings: not built yet"); }
std::vector<std::string> GetList() { base::Fatal("settings: not built yet"); }

}  // namespace deploy
