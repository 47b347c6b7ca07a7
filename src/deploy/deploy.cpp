#include "deploy/deploy.h"

#include "base/fatal.h"

namespace deploy {

void Component::Install() const { base::Fatal("install: not built yet"); }
void Component::Uninstall() const {}
void Component::Reinstall() const {}

}  // namespace deploy
