// The run of a rebuild as mendora4-cli shows it: the progress on standard
// output while the worker runs, and a stop request (Ctrl-C, SIGTERM) handed
// to the run as its cancel request.
#pragma once

#include "LogWriter.h"
#include "RecoverProcess.h"

namespace m4cli {

// Runs process to its end with the progress on standard output; a stop
// request (Ctrl-C, SIGTERM) asks it to stop at its next cancel point. The
// driver's result: 2 when it stopped on the request.
int RunProcess(CRecoverProcess& process, CLogWriter& log);

}  // namespace m4cli
