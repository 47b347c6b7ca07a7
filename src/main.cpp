/*
 * Sets up the process, then runs the command tree on the arguments.
 */
#include "base/process_setup.h"
#include "cmd/root.h"

int main(int argc, char** argv) {
  base::PrepareProcess();
  cmd::Execute(argc, argv);
}
