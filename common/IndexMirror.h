// The index databases of a save folder, kept in the save folder itself or in
// its mirror folder below the program folder: which of the two a rebuild
// writes, and the removal of mirror databases whose day is gone.
#pragma once

#include <functional>
#include <string>

#include "PlatFileSystem.h"

// The folder that holds the index databases of saveFolder. In automatic mode
// the mirror folder below programFolder (GetIndexMirrorFolder); otherwise
// saveFolder when its newest day folder has its live database, else the
// mirror folder when its newest day folder has one, else saveFolder. The
// folders are listed through fileSystem.
std::string GetIndexBaseFolder(const std::string& programFolder, const std::string& saveFolder, bool bAutoMode,
                               plat::CFileSystem& fileSystem);

// Removes each ".db" file below programFolder's "index" folder that lies in a
// day folder (IsDayFolderName) of a mirror folder whose save folder is there
// and holds day folders, but not that day: the file goes, then its mirror day
// folder if it is empty. fnRemoving is told each file and the missing day
// folder of the store right before the file is removed. A link is never
// followed, nor a link's name removed. Every listing and removal goes through
// fileSystem.
using COrphanHandler = std::function<void(const std::string& database, const std::string& missingDayFolder)>;
void DeleteOrphanIndexDB(const std::string& programFolder, plat::CFileSystem& fileSystem,
                         const COrphanHandler& fnRemoving);
