// The journal of a rebuild, kept beside the log while the rebuild runs: the
// save folder, the chosen days, the options that change what a day's
// rebuild does, and the days rebuilt so far. A rebuild that was stopped (a
// signal, a kill, a power cut) leaves it behind; `rebuild --resume` goes on
// with the days it names as not done. A run that ends by itself (every
// chosen day done or failed) removes it.
//
// The file is one JSON object written whole to a temporary file, flushed to
// the disk and renamed over the journal: a reader finds the old journal or
// the new one, never a mix. Its "check" is a checksum of the rest, so a
// journal that was cut short, damaged or edited by hand is told from one
// this program wrote.
#pragma once

#include <string>
#include <vector>

#include "PlatFileSystem.h"

namespace m4cli {

struct _struct_run_journal {
  std::string strFolder;         // the save folder, absolute
  std::vector<int> arDays;       // the chosen days, in the order of the run
  bool bDeleteUnregistered = false;
  std::string strQuarantine;     // "" without
  std::vector<int> arDone;       // the days rebuilt completely, in the order they ended
  std::string strStarted;        // when the run began, local time "YYYY-MM-DD hh:mm:ss"
};

// The journal as the text of its file.
std::string JournalText(const _struct_run_journal& journal);
// The journal text describes; false with why not (not this program's
// journal, cut short or damaged, edited by hand, a day or field that makes
// no sense).
bool ParseJournalText(const std::string& text, _struct_run_journal& journal, std::string& problem);
// The chosen days of journal not yet done, in the order of the run.
std::vector<int> DaysLeft(const _struct_run_journal& journal);

// The journal file in a log folder, read and written through a file system.
class CRunJournalFile {
 public:
  CRunJournalFile(const std::string& logFolder, plat::CFileSystem& fileSystem);
  const std::string& Path() const { return m_strPath; }
  // Whether a journal file is there.
  bool Exists() const;
  // Reads it: false with why not (unreadable, or ParseJournalText's problem).
  bool Read(_struct_run_journal& journal, std::string& problem) const;
  // Writes journal in one step (see above): "" or why not.
  std::string Write(const _struct_run_journal& journal);
  // Removes it (a missing one is fine): "" or why not.
  std::string Remove();

 private:
  std::string m_strFolder;
  std::string m_strPath;
  plat::CFileSystem& m_fileSystem;
};

}  // namespace m4cli
