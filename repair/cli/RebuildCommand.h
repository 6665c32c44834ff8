// mendora4-cli rebuild: the chosen days (or, with --resume, the days a
// stopped run left), a dry run's copy or the settings keys of a real run,
// the run with its progress, record and journal, and the report at its end.
#pragma once

#include <string>

#include "CliCommands.h"
#include "LogWriter.h"

namespace m4cli {

// --quarantine DIR: made absolute, refused inside the save folder (the walk
// would take its files for the store's), and created unless it is a dry
// run. False after saying why it cannot be used.
bool PrepareQuarantine(_struct_cli_options& options, const std::string& folder);

// The save folder of the journal of a stopped rebuild in logFolder; "" when
// there is none or it cannot be read (RunRebuild says why then).
std::string ResumeFolder(const std::string& logFolder);

// Rebuilds the chosen days of folder (the caller holds the single-instance
// lock, has chosen the log folder and prepared the quarantine); the exit
// status. With --resume the days and options come from the journal of the
// stopped run (options takes them), which is refused, with nothing done,
// when it cannot be read, was changed by hand or is of another folder.
int RunRebuild(_struct_cli_options& options, const std::string& folder, CLogWriter& log, const std::string& version);

}  // namespace m4cli
