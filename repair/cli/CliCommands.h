// The command line of mendora4-cli: its subcommands, their options, the
// checks of options that cannot go together, and the exit statuses.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace m4cli {

// Exit statuses (documented in --help, the manual page and the README).
enum : int {
  EXIT_DONE = 0,              // every chosen day rebuilt; list shown; verify: every day in step
  EXIT_DAY_FAILED = 1,        // a day failed (--dry-run: would fail); verify: a day drifted
  EXIT_USAGE = 2,             // usage error, no such folder or day
  EXIT_OTHER_INSTANCE = 3,    // Mendora4 or another mendora4-cli runs
  EXIT_NO_LANGUAGE = 4,       // no language module
  EXIT_RECORDER_RUNNING = 5,  // a recorder program runs
  EXIT_DRY_RUN_NOT_RUN = 6,   // the dry run's copy could not be made: nothing was rebuilt
  EXIT_RECORDER_NOT_RESTARTED = 7,  // the recorder closed by --close-recorder is not running again
  EXIT_SIGNAL_BASE = 128,     // + the signal's number when stopped by one
};

struct _struct_cli_options {
  std::string strFolder;
  bool bFolderGiven = false;
  std::vector<std::string> arDays;
  bool bDeleteUnregistered = false;
  bool bCloseRecorder = false;
  bool bDryRun = false;
  std::string strQuarantine;  // absolute once checked; "" without --quarantine
  std::string strConfig;      // --config: the settings file; "" for the program folder's
  bool bJson = false;         // JSON Lines on standard output, human text on standard error
  bool bResume = false;       // rebuild: go on with the days a stopped rebuild left (its journal)
  bool bQuiet = false;        // rebuild: errors and the result only (no progress, no per-file report)
  int nWaitSeconds = 0;       // --wait: how long a rebuild waits for the single-instance lock
};

// "YYYYMMDD" of a calendar day.
bool ParseDay(const std::string& text, int& day);

// The subcommands and the options whose presence is looked at.
struct _struct_cli_commands {
  CLI::App* pRebuild = nullptr;
  CLI::App* pList = nullptr;
  CLI::App* pVerify = nullptr;
  std::vector<CLI::Option*> arFolder;  // --folder of each subcommand
  CLI::Option* pQuarantine = nullptr;
  CLI::Option* pDeleteUnregistered = nullptr;
  std::vector<CLI::Option*> arConfig;  // --config of each subcommand
};

// Defines the subcommands with their options (written into options) and
// the help's exit statuses.
_struct_cli_commands DefineCommands(CLI::App& app, _struct_cli_options& options);
// An unknown word where the subcommand belongs: true after saying so.
bool RefuseUnknownSubcommand(int argc, char** argv);
// Options that parse but cannot be carried out together (said on standard
// error): true when refused. Sets bFolderGiven.
bool RefuseOptionsThatCannotGoTogether(const _struct_cli_commands& commands, _struct_cli_options& options);

}  // namespace m4cli
