/*
 * Declares the rebuild, list and verify subcommands on a CLI11 app and refuses command lines that
 * the parser alone would let through. The subcommands write into one shared options object, so
 * later code reads the same fields whichever subcommand ran. DefineCommands has to run before
 * parsing, and its returned pointers are what RefuseOptionsThatCannotGoTogether uses after parsing
 * to ask whether an option was given. RefuseUnknownSubcommand needs neither, as it looks at the
 * raw arguments. The two refusing functions return true after printing the reason.
 */
#include "CliCommands.h"

#include "LogWriter.h"
#include "RebuildReport.h"

namespace m4cli {

// Reads the eight digits as one number and takes it apart by division: 20240229 gives year 2024,
// month 2, day 29. day is written before the calendar checks, so after a false return it may hold
// a number that is no date.
bool ParseDay(const std::string& text, int& day) {
  // Eight digits give at most 99999999, which fits an int.
  if (text.size() != 8 || !IsDigitString(text)) return false;
  day = ToNumber(text);
  const int y = day / 10000, m = day / 100 % 100, d = day % 100;
  // February counts as 29 days here; the last line of the function takes the 29th away again in
  // years that are not leap years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before kDays is indexed with it; swapping the tests would read outside
  // the table for month 0 or 13.
  if (y < 1601 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  // Century years are leap years only when 400 divides them: 20000229 passes, 19000229 does not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

namespace {

// Statuses and their meaning, for the help of each subcommand.
constexpr const char* kExitShared =
    "2 usage error,\n3 (rebuild) Mendora4 or another rebuild is running (or the lock cannot be taken),\n"
    "4 no language module could be loaded";

// The returned option is kept by the callers because the string alone cannot tell a missing
// --folder from one given as an empty text.
CLI::Option* AddFolder(CLI::App& command, _struct_cli_options& options, const std::string& text) {
  return command.add_option("--folder", options.strFolder, text)->type_name("DIR");
}

// Checks each day while the command line is parsed. CLI11 takes an empty string from a check as
// success and any other text as the error message, so 20230229 ends the parse with that message.
// The number is dropped here: arDays keeps the text, which ChooseDays converts again.
void AddDays(CLI::App& command, _struct_cli_options& options, const std::string& text) {
  command.add_option("--day", options.arDays, text)->type_name("YYYYMMDD")->check([](const std::string& day) {
    int number = 0;
    return ParseDay(day, number) ? std::string() : "not a day in the form YYYYMMDD: " + day;
  });
}

// Like AddFolder, binds the option of every subcommand to the same field and returns it so that
// its presence can be asked for later.
CLI::Option* AddConfig(CLI::App& command, _struct_cli_options& options) {
  return command
      .add_option("--config", options.strConfig,
                  "The suite's settings file to read (and, for rebuild, to record the repair in) instead of "
                  "etc/config4.ini beside this program")
      ->type_name("FILE");
}

void DefineRebuild(CLI::App& app, _struct_cli_options& options, _struct_cli_commands& commands) {
  CLI::App* rebuild = app.add_subcommand("rebuild", "Rebuild the index of the chosen days (default: every day)");
  commands.pRebuild = rebuild;
  commands.arFolder.push_back(AddFolder(*rebuild, options,
                                        "Save folder to repair (default: the folder of an unfinished repair, else "
                                        "\"SaveFolder\" of the settings file, else the program folder)"));
  AddDays(*rebuild, options, "A day to rebuild, YYYYMMDD; repeat for more days (default: every day)");
  commands.pDeleteUnregistered = rebuild->add_flag("--delete-unregistered", options.bDeleteUnregistered,
                    "Delete the recordings of cameras that have no \"Address\" in the settings file (refused, nothing "
                    "done, when the settings file is missing, unreadable or without camera sections)");
  rebuild->add_flag("--dry-run", options.bDryRun,
                    "Change nothing: rebuild a copy of the chosen days in the temporary folder (TMPDIR) and print per "
                    "day what would be repaired, joined and deleted, with the reasons, and the index it would write; "
                    "the store and the settings file stay as they are, the log gets the run's lines");
  // Kept so that an explicitly empty folder can be refused later; strQuarantine is empty in that
  // case and without the option alike.
  commands.pQuarantine =
      rebuild
          ->add_option("--quarantine", options.strQuarantine,
                       "Move the recording files the rebuild deletes into DIR (created when missing; outside the save "
                       "folder) below their path in the save folder, never overwriting a file there (a taken name "
                       "gets ~1, ~2, ... before .zel), and list them at the end; with --dry-run, say where each would go")
          ->type_name("DIR");
  // The range check makes the parse fail for a negative wait or one above 86400 seconds, which is
  // 24 hours.
  rebuild
      ->add_option("--wait", options.nWaitSeconds,
                   "When Mendora4 or another rebuild runs, wait up to SECONDS for it to end (default 0: refused at "
                   "once, status 3); the program and process holding the lock are named where they can be learned")
      ->type_name("SECONDS")
      ->check(CLI::Range(0, 86400));
  rebuild->add_flag("--close-recorder", options.bCloseRecorder,
                    "Close the recorder programs (zelcore4, zel4) as Mendora4 does and start the recorder again at "
                    "the end, saying which were closed and started (without it, a rebuild is refused while one "
                    "runs; exit status 7 when the recorder cannot be started again)");
  rebuild->add_flag("--json", options.bJson,
                    "Write JSON Lines events to standard output: start, progress (at most one a second and one per "
                    "day), one per recording file repaired, joined, deleted or quarantined (--dry-run: would be) "
                    "with the reason, one per day as it ends, a summary last; the human text (with the progress "
                    "line) goes to standard error");
  rebuild->add_flag("--resume", options.bResume,
                    "Go on with the days of a rebuild that was stopped (a signal, a kill, a power cut) and had not "
                    "done them, with its options, from the journal it kept beside the log; the days it had done are "
                    "skipped and named. A journal that cannot be read, was changed by hand or is of another save "
                    "folder is refused (status 2), and nothing is done");
  rebuild->add_flag("-q,--quiet", options.bQuiet,
                    "Quiet (cron): no progress, no start line, no per-file report of --dry-run, no list of the "
                    "quarantine; kept are the errors and warnings (standard error), the summary table with the "
                    "elapsed time, the causes of failed days, the account of a stopped run and the log's path");
  commands.arConfig.push_back(AddConfig(*rebuild, options));
  // Starting with a std::string makes + join the texts; a literal and kExitShared are plain
  // character pointers, which cannot be added.
  rebuild->footer(std::string("Exit status: 0 every chosen day was rebuilt (--dry-run: would be),\n1 a day failed "
                              "and kept its old index (also when the disk is full or read-only: no recording file is "
                              "deleted then; with --quarantine also when a file could not be moved: it stays;\n"
                              "--dry-run: a day would fail), ") +
                  kExitShared +
                  ",\n5 a recorder program runs (see --close-recorder),\n6 --dry-run could not make its copy (nothing "
                  "was rebuilt),\n7 the recorder closed by --close-recorder could not be started again: it is not running (this "
                  "status wins over the others),\n128 + the signal's number when stopped by one (130 Ctrl-C, 143 "
                  "SIGTERM, 129 a hang-up).");
}

void DefineVerify(CLI::App& app, _struct_cli_options& options, _struct_cli_commands& commands) {
  CLI::App* verify = app.add_subcommand(
      "verify",
      "Tell whether each day's index is in step with the recording files, changing nothing anywhere (no copy, no "
      "settings key, no log line, no lock; runs beside the recorder and beside Mendora4)");
  commands.pVerify = verify;
  commands.arFolder.push_back(AddFolder(*verify, options, "Save folder to look at (default: as for rebuild)"));
  AddDays(*verify, options, "A day to look at, YYYYMMDD; repeat for more days (default: every day)");
  verify->add_flag("--json", options.bJson,
                   "Write JSON Lines events to standard output (one per file out of step, one per day, a summary "
                   "last); the human text goes to standard error");
  commands.arConfig.push_back(AddConfig(*verify, options));
  // kExitShared is not used here: verify takes no lock, and its help lists only the statuses 0, 1
  // and 2.
  verify->footer(
      "Per day: the index exists and passes SQLite's quick check, every index row's file exists with the row's size, "
      "every main recording file has its row, no file is damaged or waits to be joined; files of cameras without "
      "\"Address\" are counted. The day the recorder is writing is reported as being recorded, not as drift.\n"
      "Exit status: 0 every day is in step (or being recorded), 1 a day drifted (a rebuild would change it), 2 usage "
      "error or no such folder or day.");
}

}  // namespace

// CLI11 keeps references to the fields of options, so options must stay alive and in place until
// parsing is over. The returned pointers belong to app and are valid only as long as it is. A
// subcommand that gets --folder or --config must also add that option to arFolder or arConfig, or
// the checks after parsing will not see it.
_struct_cli_commands DefineCommands(CLI::App& app, _struct_cli_options& options) {
  _struct_cli_commands commands;
  DefineRebuild(app, options, commands);
  CLI::App* list = app.add_subcommand("list", "List the day folders and the state of their index databases");
  commands.pList = list;
  commands.arFolder.push_back(AddFolder(*list, options, "Save folder to list (default: as for rebuild)"));
  list->add_flag("--json", options.bJson,
                 "Write JSON Lines events to standard output (start, one \"listed\" per day, a summary last); the "
                 "table goes to standard error");
  commands.arConfig.push_back(AddConfig(*list, options));
  list->footer(std::string("Exit status: 0 listed, ") + kExitShared + ".");
  DefineVerify(app, options, commands);
  // Set after the subcommands, which would otherwise show it as their own.
  app.footer(std::string("Exit status: 0 done (verify: in step), 1 a day failed (rebuild) or drifted (verify), ") +
             kExitShared +
             ",\n5 a recorder program runs (rebuild), 6 the dry run could not make its copy,\n7 the recorder closed by "
             "--close-recorder could not be started again (rebuild),\n128 + the signal's number when stopped by one "
             "(130 Ctrl-C, 143 SIGTERM, 129 a hang-up).");
  return commands;
}

// Looks only at the first argument. No argument at all, or one starting with a dash such as
// --help, is left to the parser. An empty first argument is refused like an unknown word.
bool RefuseUnknownSubcommand(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  const std::string word = argv[1];
  // These words must match the names given to add_subcommand; a new subcommand missing here would
  // be refused before it could run.
  if (word == "rebuild" || word == "list" || word == "verify") return false;
  Error("unknown subcommand \"" + word + "\"; the subcommands are rebuild, list and verify (see " + kProgram +
        " --help)");
  return true;
}

// Call this after parsing, with the commands that DefineCommands returned: the counts are zero
// before parsing, and pQuarantine is null in a default-made object. The first conflict found is
// reported and ends the checks, so bFolderGiven is set only when the conflicts tested before it
// are absent.
bool RefuseOptionsThatCannotGoTogether(const _struct_cli_commands& commands, _struct_cli_options& options) {
  if (options.bDryRun && options.bCloseRecorder) {
    Error("--dry-run changes nothing and closes no program: leave out --close-recorder");
    return true;
  }
  if (commands.pQuarantine->count() > 0 && options.strQuarantine.empty()) {
    Error("--quarantine needs a folder; an empty one is refused");
    return true;
  }
  // The journal supplies the days and these options, so values from the command line would compete
  // with it. --json, --quiet, --wait, --close-recorder, --folder and --config are not in this test
  // and may go with --resume.
  if (options.bResume && (options.bDryRun || !options.arDays.empty() || options.bDeleteUnregistered ||
                          commands.pQuarantine->count() > 0)) {
    Error("--resume takes the days and options of the stopped rebuild from its journal: leave out --day, "
          "--dry-run, --delete-unregistered and --quarantine");
    return true;
  }
  // Each subcommand has its own --folder option, and only that of the subcommand used has a count,
  // so one hit among them is enough.
  options.bFolderGiven = false;
  for (const CLI::Option* folder : commands.arFolder) options.bFolderGiven = options.bFolderGiven || folder->count() > 0;
  // An empty text, as from an unset shell variable in quotes, would otherwise look like a missing
  // --folder and quietly select the default folder.
  if (options.bFolderGiven && options.strFolder.empty()) {
    Error("--folder needs a folder; an empty one is refused (leave --folder out to use the settings' folder)");
    return true;
  }
  // The same rule for --config: without it, an empty name would mean the program folder's settings
  // file.
  for (const CLI::Option* config : commands.arConfig) {
    if (config->count() > 0 && options.strConfig.empty()) {
      Error("--config needs a file; an empty one is refused (leave --config out to use the program folder's)");
      return true;
    }
  }
  return false;
}

}  // namespace m4cli
