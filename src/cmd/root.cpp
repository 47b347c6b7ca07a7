#include "cmd/root.h"

#include <cstdlib>

#include "base/output.h"

namespace cmd {

void Execute(int, char**) {
  base::WriteLine("kordo 命令");
  std::exit(0);
}

}  // namespace cmd
