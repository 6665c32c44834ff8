// Replacing a recording file in one step: the new content is written to a
// hidden file beside it (a name no listing of the store picks up: "." + the
// file's name + "." + six characters), flushed, and renamed over the file.
// A stop at any point leaves the file as it was or wholly replaced; at worst
// a hidden file is left beside it, which the next rebuild of the day removes.
#pragma once

#include <string>

#include "Platform.h"

// The name a hidden file beside the file named name begins with; the rest
// is what MakeTemp adds (plat::IsTempFileName tells such names).
std::string HiddenTempPrefix(const std::string& name);
// A file name beside path that no listing picks up. 0 or a system error.
int MakeHiddenTempBeside(plat::CFileSystem& fileSystem, const std::string& path, std::string& tempPath);
// Removes a temporary file of ours, also when it took over a read-only mode
// (Windows deletes no read-only file).
void RemoveTempFile(plat::CFileSystem& fileSystem, const std::string& path);
// Replaces target by a copy of source in one step. 0 or a system error; the
// target is untouched on an error.
int ReplaceByCopy(plat::CFileSystem& fileSystem, const std::string& source, const std::string& target);

// A hidden copy of a recording file for a change of its content: Open makes
// and opens it, the caller changes it through File(), Commit gives it the
// file's name. Without a successful Commit the copy is removed when the
// object goes, and the file was never touched.
class CWorkingCopy {
 public:
  CWorkingCopy(plat::CFileSystem& fileSystem, const std::string& path) : m_fileSystem(fileSystem), m_strPath(path) {}
  ~CWorkingCopy();
  CWorkingCopy(const CWorkingCopy&) = delete;
  CWorkingCopy& operator=(const CWorkingCopy&) = delete;

  // 0, or the system error of opening the file for writing (a read-only
  // file, or one another program holds, is not changed) or of making,
  // filling or opening the copy.
  int Open();
  plat::CPlatformFile& File() { return m_file; }
  // Flushes the copy's bytes to the disk and renames it over the file, so
  // that the name never stands for bytes not yet on the disk. 0 or a system
  // error (the file is then as it was).
  int Commit();

 private:
  plat::CFileSystem& m_fileSystem;
  std::string m_strPath;
  std::string m_strTempPath;  // empty until made; again empty once committed
  plat::CPlatformFile m_file;
};
