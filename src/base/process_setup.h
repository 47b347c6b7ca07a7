#pragma once

namespace base {

// Sets the process up before anything else runs:
// - Standard input, output and error that the caller left closed are opened
//   on /dev/null. Otherwise the first file kordo opens would take descriptor
//   1, and every line meant for standard output would land in that file.
// - SIGPIPE is ignored: standard output only informs, so a reader that goes
//   away (kordo install all | head -1) must not stop an install halfway.
//   Writes then fail with EPIPE, and are passed over like any failed write
//   to standard output. Programs that kordo starts get the default back.
// - SIGINT, SIGTERM and SIGHUP remove the temporary files registered with
//   RegisterTempFile, then end the process by the same signal, as its
//   caller expects. A signal the caller made kordo ignore stays ignored.
// Ends the program when /dev/null can't be opened in place of a closed
// standard descriptor.
void PrepareProcess();

}  // namespace base
