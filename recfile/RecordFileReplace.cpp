#include "RecordFileReplace.h"

#include "PlatFileMode.h"

std::string HiddenTempPrefix(const std::string& name) { return "." + name + "."; }

int MakeHiddenTempBeside(plat::CFileSystem& fileSystem, const std::string& path, std::string& tempPath) {
  return fileSystem.MakeTemp(plat::FolderOf(path), HiddenTempPrefix(plat::NameOf(path)), tempPath);
}

void RemoveTempFile(plat::CFileSystem& fileSystem, const std::string& path) {
  fileSystem.SetReadOnly(path, false);
  fileSystem.Remove(path);
}

int ReplaceByCopy(plat::CFileSystem& fileSystem, const std::string& source, const std::string& target) {
  std::string tempPath;
  int err = MakeHiddenTempBeside(fileSystem, target, tempPath);
  if (err != 0) return err;
  err = fileSystem.Copy(source, tempPath, true);
  if (err == 0) err = plat::CopyFileMode(target, tempPath);
  if (err == 0) err = fileSystem.SyncFile(tempPath);
  if (err == 0) err = fileSystem.Rename(tempPath, target);
  if (err != 0) {
    RemoveTempFile(fileSystem, tempPath);
    return err;
  }
  fileSystem.SyncFolder(plat::FolderOf(target));
  return 0;
}

CWorkingCopy::~CWorkingCopy() {
  m_file.Close();  // Windows deletes no open file
  if (!m_strTempPath.empty()) RemoveTempFile(m_fileSystem, m_strTempPath);
}

int CWorkingCopy::Open() {
  // Only a file that could be changed in place is changed: one that is
  // read-only, or that another program holds, stays as it is.
  {
    plat::CPlatformFile original;
    const int err = original.Open(m_strPath, plat::EOpenMode::ReadWrite, m_fileSystem);
    if (err != 0) return err;
  }
  int err = MakeHiddenTempBeside(m_fileSystem, m_strPath, m_strTempPath);
  if (err != 0) {
    m_strTempPath.clear();
    return err;
  }
  err = m_fileSystem.Copy(m_strPath, m_strTempPath, true);
  if (err == 0) err = m_file.Open(m_strTempPath, plat::EOpenMode::ReadWrite, m_fileSystem);
  return err;
}

int CWorkingCopy::Commit() {
  int err = m_file.Sync() ? 0 : m_file.LastError();
  m_file.Close();
  if (err == 0) err = plat::CopyFileMode(m_strPath, m_strTempPath);
  if (err == 0) err = m_fileSystem.Rename(m_strTempPath, m_strPath);
  if (err != 0) return err;
  // The folder entry is not flushed: a rename lost in a power cut leaves the
  // file as it was, which the next rebuild repairs again.
  m_strTempPath.clear();
  return 0;
}
