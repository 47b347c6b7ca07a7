#include "base/fatal.h"
#include "deploy/deploy.h"

namespace deploy {

void Component::CopyFile(std::string_view, std::string_view) const {
  base::Fatal("copy: not built yet");
}

}  // namespace deploy
