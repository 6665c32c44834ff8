// What keeps a dry run honest and tidy: it never copies into the store it
// is to leave alone, it clears away the copies of dry runs that were
// stopped, and it reports a day as failing where the real rebuild would fail
// for this user because it may not change what it would have to change.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "RecoverProcess.h"

namespace m4cli {

// "" when the temporary folder (TMPDIR) lies outside saveFolder; else why a
// dry run is refused: its copy would be made inside the store. Nothing is
// created or changed to find out.
std::string TempFolderInsideStoreProblem(const std::string& saveFolder);

// The name of a new dry run's copy below the temporary folder: it carries
// this process's identifier ("mendora4-dryrun-<id>-<8 hex digits>").
std::string ScratchFolderName(unsigned randomPart);
// The identifier of the process that made a copy of that name; 0 for a name
// that is no such copy's.
long ScratchFolderOwner(const std::string& name);

// Removes the copies that dry runs left in the temporary folder when they
// were ended before they could remove them themselves (their process is
// gone). The folders removed; those that could not be removed, with why,
// in problems.
std::vector<std::string> RemoveStoppedDryRunCopies(std::vector<std::string>& problems);

// The days the real rebuild would fail for this user, with the place it
// would have to change but may not (read-only file system, or no write
// permission): the index folder of each visited chosen day, and the folder
// of every recording file the dry run repaired, joined or removed (paths
// below workFolder, the copy, mapped back to saveFolder).
std::map<int, std::string> DaysThisUserCannotChange(const CRecoverProcess& process,
                                                    const std::vector<_struct_file_action>& actions,
                                                    const std::string& workFolder, const std::string& saveFolder,
                                                    const std::string& indexBase);

}  // namespace m4cli
