/*
 * Puts a process-wide root in front of fixed host paths; the root is empty, so paths stay
 * unchanged, until a test sets one.
 */
#include "deploy/hostpaths.h"

namespace deploy {

namespace {
std::string& HostRoot() {
  static std::string root;
  return root;
}
}  // namespace

// Plain joining with no separator added: root "/tmp/h" and "/etc/hosts" give "/tmp/h/etc/hosts".
std::string HostPath(std::string_view path) { return HostRoot() + std::string(path); }

void SetHostRootForTesting(std::string root) { HostRoot() = std::move(root); }

}  // namespace deploy
