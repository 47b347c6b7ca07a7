#include "osCmd/osCmd.h"

#include "base/fatal.h"

namespace osCmd {

base::Status Run(std::string_view, const std::vector<std::string>&, std::string*) {
  return base::Status::Error("not built yet");
}
base::Status Cmd(std::string_view, const std::vector<std::string>&) {
  return base::Status::Error("not built yet");
}
base::Status Extract(std::string_view, std::string_view, std::string_view) {
  return base::Status::Error("not built yet");
}
base::Status ChownDir(std::string_view, std::string_view) { return base::Status::Error("not built yet"); }
std::vector<std::string> FindFile(std::string_view) { base::Fatal("FindFile: not built yet"); }
std::string absPath(std::string_view srcFile, std::string_view) { return std::string(srcFile); }

}  // namespace osCmd
