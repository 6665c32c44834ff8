// The run of a rebuild as mendora4-cli shows it: the whole run's progress
// while the worker runs, and a stop request (Ctrl-C, SIGTERM) handed to the
// run as its cancel request.
#pragma once

#include "LogWriter.h"
#include "ProgressReport.h"
#include "RecoverProcess.h"

namespace m4cli {

// Runs process to its end, showing progress as it goes (the driver's day
// and file hooks are the caller's to hand to it); a stop request (Ctrl-C,
// SIGTERM) asks the run to stop at its next cancel point. The driver's
// result: 2 when it stopped on the request. progress is ended (100 % when
// the run was not stopped).
int RunProcess(CRecoverProcess& process, CLogWriter& log, CProgressReport& progress);

}  // namespace m4cli
