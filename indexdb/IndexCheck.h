// Reading a day's index without changing it: the look of a checker that runs
// beside the recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "PlatFileSystem.h"

// One row of a day's cnt_tb: the recording file it names and the size it says.
struct _struct_cnt_row_size {
  std::string strRecId;
  int nCamera = 0;
  int nHour = 0;
  int nMinute = 0;
  int64_t llSize = 0;
};

// Opens the index at path read-only through fileSystem (waiting, as the
// recorder's peers do, while the recorder holds it for a write), runs
// SQLite's quick check and, when it passes, calls fnRow once for each row of
// cnt_tb. Nothing is written anywhere: no journal, no settings, no log.
// Returns "" when the check passed and every row was read. Otherwise the
// problem in words, starting "cannot be opened: ", "fails SQLite's quick
// check: " or "its table cnt_tb cannot be read: "; fnRow may then have been
// called for the rows read before the failure.
std::string ReadCheckedCntRows(const std::string& path, plat::CFileSystem& fileSystem,
                               const std::function<void(const _struct_cnt_row_size&)>& fnRow);
