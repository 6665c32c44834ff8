// Where a rebuild's log goes when this user cannot write the program
// folder's log folder (not root, an installed program): the user's state
// folder, so that the run still leaves its record.
#pragma once

#include <functional>
#include <string>

namespace m4cli {

// The user's log folder, from the environment (getenv gives a variable's
// value, "" when unset): Linux $XDG_STATE_HOME/mendora4/logs, else
// $HOME/.local/state/mendora4/logs; Windows %LOCALAPPDATA%\Mendora4\logs.
// "" when none of these variables is set.
std::string UserLogFolder(const std::function<std::string(const char*)>& getenv);

// True when a file can be made (and is removed again) in folder, which is
// made when missing.
bool CanWriteFolder(const std::string& folder);

// Turns every log writer to the user's log folder when the program
// folder's (programLogFolder) cannot be written; the message says so and
// names the log ("" when the program folder's is used).
std::string ChooseLogFolder(const std::string& programLogFolder);

}  // namespace m4cli
