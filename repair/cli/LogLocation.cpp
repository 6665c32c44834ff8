/*
 * Finds a folder the run can log to by making a file there, first in the program's log folder,
 * then in the user's. When both fail the run is not stopped: the caller just gets a message to
 * show.
 */
#include "LogLocation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "LogWriter.h"
#include "Platform.h"

namespace m4cli {

std::string UserLogFolder(const std::function<std::string(const char*)>& getenv) {
#ifdef _WIN32
  const std::string local = getenv("LOCALAPPDATA");
  return local.empty() ? std::string() : local + "\\Mendora4\\logs";
#else
  const std::string state = getenv("XDG_STATE_HOME");
  // A relative value is to be ignored (as the XDG base directory rules say).
  if (!state.empty() && state[0] == '/') return state + "/mendora4/logs";
  const std::string home = getenv("HOME");
  return home.empty() ? std::string() : home + "/.local/state/mendora4/logs";
#endif
}

bool CanWriteFolder(const std::string& folder) {
  std::error_code ec;
  // The error is dropped on purpose: the temporary file below decides, whether the folder was
  // there, was made or could not be made.
  std::filesystem::create_directories(folder, ec);
  std::string probe;
  if (plat::MakeTempFile(folder, "m4log", probe) != 0) return false;
  plat::FileRemove(probe);
  return true;
}

std::string ChooseLogFolder(const std::string& programLogFolder) {
  if (programLogFolder.empty() || CanWriteFolder(programLogFolder)) return {};
  const std::string user = UserLogFolder([](const char* name) {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
  if (user.empty() || !CanWriteFolder(user))
    return "the log folder " + programLogFolder + " cannot be written, nor a folder of this user's (" +
           (user.empty() ? std::string("no HOME") : user) + "): this run writes no log";
  // Must come before TodayFilePath, so that the message names the log in the new folder.
  CLogWriter::SetLogFolder(user);
  return "the log folder " + programLogFolder + " cannot be written by this user; this run's log goes to " +
         CLogWriter().TodayFilePath();
}

}  // namespace m4cli
