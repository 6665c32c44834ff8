/*
 * Copies, moves and deletes files and folder trees through the plat calls. Copy and Move first
 * have the two paths judged by IsParentFolder and RefuseNestedFolders, then DoCopy picks file or
 * folder handling, and CopyTree walks down, handing files to CopyOneFile. Delete, and the clean-up
 * after a moved copy, run through DeleteTree, which empties a folder before removing it. The
 * recursive steps return nothing: they report through exceptions and through the members
 * m_nDepthLimit, m_nLeftOut, m_bSkipped and m_arLeftBehind, so one object can run just one
 * operation at a time.
 */
#include "FolderOperation.h"

#include <algorithm>
#include <string>

#include "PlatCodePage.h"
#include "PlatLinks.h"
#include "Platform.h"

namespace {

constexpr char kSep = plat::kPathSep;
constexpr const char* kAllFiles = "*.*";

// An open folder listing, closed on every way out.
class CFindScope {
 public:
  // The first entry is read here already, so loops use Entry() before Next(). m_entry must stay
  // declared before m_pHandle: members are initialised in that order, and FindFirst fills m_entry.
  explicit CFindScope(const std::string& strMask) : m_pHandle(plat::FindFirst(strMask, m_entry)) {}
  ~CFindScope() { Close(); }
  CFindScope(const CFindScope&) = delete;
  CFindScope& operator=(const CFindScope&) = delete;

  bool Found() const { return m_pHandle != nullptr; }
  const plat::_struct_find_entry& Entry() const { return m_entry; }
  bool Next() { return m_pHandle != nullptr && plat::FindNext(m_pHandle, m_entry); }
  void Close() {
    plat::FindClose(m_pHandle);
    m_pHandle = nullptr;
  }

 private:
  plat::_struct_find_entry m_entry;
  plat::CFindHandle* m_pHandle = nullptr;
};

bool IsDotEntry(const std::string& strName) { return strName == "." || strName == ".."; }

int CountSeparators(const std::string& strPath) { return static_cast<int>(plat::CountAnsiChar(strPath, kSep)); }

}  // namespace

// ---------------------------------------------------------------- CFExeption

CFExeption::CFExeption(uint32_t dwCode, const std::string& strPath)
    : m_strText(plat::ErrorText(static_cast<int>(dwCode))), m_dwCode(dwCode), m_strPath(strPath) {}

CFExeption::CFExeption(const std::string& strText, const std::string& strPath)
    : m_strText(strText), m_dwCode(0), m_strPath(strPath) {}

[[noreturn]] static void RaiseSystemError(int nError, const std::string& strPath) {
  throw CFExeption(static_cast<uint32_t>(nError), strPath);
}

// ---------------------------------------------------------------- entries

void CFolderOperation::KeepError(const CFExeption& error) {
  m_strError = error.m_strText;
  m_dwError = error.m_dwCode;
  m_strErrorPath = error.m_strPath;
}

// With "/app/ not found" and no path kept, the text comes back alone; with "File exists" kept for
// "/app/hlp/sub/", the result is "/app/hlp/sub/: File exists".
std::string CFolderOperation::ErrorMessage(const std::string& strToldPath) const {
  std::string strText = m_strError;
  // The system's messages may end with a line end of their own.
  while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ')) {
    strText.pop_back();
  }
  if (strText.empty()) strText = "system error " + std::to_string(m_dwError);
  if (m_strErrorPath.empty() || m_strErrorPath == strToldPath) return strText;
  return m_strErrorPath + ": " + strText;
}

bool CFolderOperation::Copy(const std::string& strSource, const std::string& strDestination) {
  bool bResult = true;
  if (!IsParentFolder(strSource, strDestination)) {
    try {
      // Must come before DoCopy, which creates the target folder and would already have changed
      // the disk.
      RefuseNestedFolders(strSource, strDestination);
      DoCopy(strSource, strDestination, false);
    } catch (const CFExeption& e) {
      KeepError(e);
      bResult = false;
    }
  }
  // CopyTree counts the limit down and SetDepthLimit leaves it alone for unrelated paths, so
  // without this reset the next operation would inherit a used-up limit.
  m_nDepthLimit = -1;
  return bResult;
}

bool CFolderOperation::Move(const std::string& strSource, const std::string& strDestination) {
  bool bResult = true;
  if (!IsParentFolder(strSource, strDestination)) {
    try {
      RefuseNestedFolders(strSource, strDestination);
      m_nLeftOut = 0;
      DoCopy(strSource, strDestination, true);
      // Has to be tested before DeleteTree, which would remove the left-out entries along with the
      // source. The files that were copied are gone by now, since CopyOneFile deletes them one by
      // one.
      if (m_nLeftOut > 0) {
        throw CFExeption("the source " + strSource + " is kept: its copy left out " + std::to_string(m_nLeftOut) +
                         " entries (links to folders, or folders beyond the depth limit)");
      }
      // For a folder source this clears the emptied folders; for a single file it is the step that
      // deletes the source, as DoCopy does not pass the delete flag on for one.
      DeleteTree(strSource);
    } catch (const CFExeption& e) {
      KeepError(e);
      bResult = false;
    }
  }
  m_nDepthLimit = -1;
  return bResult;
}

bool CFolderOperation::Delete(const std::string& strPath) {
  try {
    DeleteTree(strPath);
  } catch (const CFExeption& e) {
    KeepError(e);
    return e.m_dwCode == 0;
  }
  return true;
}

// ---------------------------------------------------------------- copying

void CFolderOperation::DoCopy(const std::string& strSource, const std::string& strDestination,
                              bool bDeleteSource) {
  SetDepthLimit(strSource, strDestination);

  int nSourceError = 0;
  int nDestError = 0;
  int nSourceKind = GetPathType(strSource, nSourceError);
  int nDestKind = GetPathType(strDestination, nDestError);
  if (nSourceKind == kPathMissing) throw CFExeption(strSource + " not found");
  if (nDestKind == kPathMissing) throw CFExeption(strDestination + " not found");
  // A path whose status cannot be read is a failure, not a copy of nothing.
  if (nSourceKind == kPathError) RaiseSystemError(nSourceError, strSource);
  if (nDestKind == kPathError) RaiseSystemError(nDestError, strDestination);

  if (nSourceKind == kPathFolder && nDestKind == kPathFile) {
    throw CFExeption("Wrong operation", strDestination);
  }

  if (nSourceKind == kPathFolder && nDestKind == kPathFolder) {
    std::string strMask = strSource;
    std::string strDest = strDestination;
    AddSlash(strMask);
    AddSlash(strDest);
    strMask += kAllFiles;
    {
      // The inner block closes this listing before CopyTree opens its own on the same mask.
      CFindScope find(strMask);
      // A second entry is asked for as well; the dot entries count, so a folder holding a single
      // file passes.
      if (!find.Found() || !find.Next()) throw CFExeption(strSource + " not found");
      std::string strName = GetLastFolderName(strMask);
      if (!strName.empty()) {
        strDest += strName + kSep;
        int nError = plat::FolderCreate(strDest);
        // An existing target folder is merged into: files of the same name are replaced and others
        // stay.
        if (nError != 0 && !plat::IsAlreadyExistsError(nError)) RaiseSystemError(nError, strDest);
      }
    }
    CopyTree(strMask, strDest, bDeleteSource);
  } else if (nSourceKind == kPathFile && nDestKind == kPathFile) {
    CopyOneFile(strSource, strDestination, false);
  } else if (nSourceKind == kPathFile && nDestKind == kPathFolder) {
    std::string strDest = strDestination;
    AddSlash(strDest);
    strDest += plat::NameOf(strSource);
    CopyOneFile(strSource, strDest, false);
  }
}

// Names are appended directly to both folders, so the mask must hold a separator before its
// pattern and strDestFolder must end with one. A failure anywhere below ends the whole walk, with
// the files handled so far staying as they are.
void CFolderOperation::CopyTree(const std::string& strSourceMask, const std::string& strDestFolder,
                                bool bDeleteSource) {
  CFindScope find(strSourceMask);
  if (!find.Found()) return;
  const std::string strFolder = plat::FolderOf(strSourceMask);
  do {
    const plat::_struct_find_entry& entry = find.Entry();
    // In a do-while loop, continue jumps to the condition, so find.Next() still advances past a
    // skipped entry.
    if (IsDotEntry(entry.strName)) continue;
    const std::string strPath = strFolder + entry.strName;

    // Never pass through a link: a folder it names may lie anywhere, even
    // around this tree. A link to a file is copied as the file's contents.
    plat::ELinkKind nLink = plat::GetLinkKind(strPath);
    if (nLink == plat::ELinkKind::Folder || nLink == plat::ELinkKind::Broken) {
      NoteLeftOut();
      continue;
    }

    if (nLink == plat::ELinkKind::File || !entry.bFolder) {
      CopyOneFile(strPath, strDestFolder + entry.strName, bDeleteSource);
      continue;
    }
    if (m_nDepthLimit == 0) {
      NoteLeftOut();
      continue;
    }
    std::string strSubMask = strPath + kSep + kAllFiles;
    std::string strSubDest = strDestFolder + entry.strName + kSep;
    if (GetPathType(strSubDest) == kPathMissing) {
      int nError = plat::FolderCreate(strSubDest);
      if (nError != 0) RaiseSystemError(nError, strSubDest);
    }
    if (m_nDepthLimit >= 1) --m_nDepthLimit;
    CopyTree(strSubMask, strSubDest, bDeleteSource);
  } while (find.Next());
}

void CFolderOperation::CopyOneFile(const std::string& strSource, const std::string& strDestination,
                                   bool bDeleteSource) {
  // Copying a file onto itself would empty it.
  if (plat::IsSameFile(strSource, strDestination)) throw CFExeption("Wrong operation", strSource);
  int nError = plat::FileCopy(strSource, strDestination, true);
  // Either end may have caused the failure, so the error names both paths.
  if (nError != 0) RaiseSystemError(nError, strSource + " -> " + strDestination);
  // DeleteTree also clears a read-only flag first, and for a link to a file it removes the link
  // and leaves the named file in place.
  if (bDeleteSource) DeleteTree(strSource);
}

// ---------------------------------------------------------------- deleting

void CFolderOperation::DeleteTree(const std::string& strPath) {
  // A link goes by itself; what it names is none of this tree's business.
  if (plat::GetLinkKind(strPath) != plat::ELinkKind::None) {
    int nError = plat::LinkRemove(strPath);
    if (nError != 0) RaiseSystemError(nError, strPath);
    return;
  }

  // GetPathType follows links, so it may be asked only after the link test above. A missing or
  // unreadable path is not a file either: it falls through to FolderRemove, whose error then
  // reports it.
  if (GetPathType(strPath) == kPathFile) {
    if (!PrepareDelete(strPath)) {
      // Lets the folders above survive without raising an error, so the delete goes on with the
      // remaining entries.
      m_bSkipped = true;
      m_arLeftBehind.push_back(strPath + ": cannot be made deletable (it is read-only or its status cannot be read)");
      return;
    }
    int nError = plat::FileRemove(strPath);
    if (nError != 0) RaiseSystemError(nError, strPath);
    return;
  }

  std::string strFolder = strPath;
  AddSlash(strFolder);
  {
    // Closed before FolderRemove, because on Windows an open listing can keep the folder from
    // being removed. Each level of the recursion holds one listing open.
    CFindScope find(strFolder + kAllFiles);
    if (find.Found()) {
      do {
        if (!IsDotEntry(find.Entry().strName)) DeleteTree(strFolder + find.Entry().strName);
      } while (find.Next());
    }
  }
  int nError = plat::FolderRemove(strPath);
  // Once a file was skipped, a folder that cannot be removed is expected and just noted. If
  // "hlp/a/x.txt" stays, the list gets x.txt, then "hlp/a", then "hlp"; with nothing skipped, the
  // first such folder ends the delete.
  if (nError != 0 && !m_bSkipped) RaiseSystemError(nError, strPath);
  if (nError != 0) m_arLeftBehind.push_back(strPath + ": not removed: " + plat::ErrorText(nError));
}

bool CFolderOperation::PrepareDelete(const std::string& strFile) {
  plat::_struct_file_status status = plat::GetFileStatus(strFile);
  if (status.nKind == plat::EPathKind::Missing || status.nKind == plat::EPathKind::Error) {
    return false;
  }
  if (!status.bReadOnly) return true;
  return plat::SetReadOnly(strFile, false) == 0;
}

// ---------------------------------------------------------------- helpers

int CFolderOperation::GetPathType(const std::string& strPath) {
  int nError = 0;
  return GetPathType(strPath, nError);
}

int CFolderOperation::GetPathType(const std::string& strPath, int& nError) {
  plat::_struct_file_status status = plat::GetFileStatus(strPath);
  nError = status.nError;
  switch (status.nKind) {
    case plat::EPathKind::Missing: return kPathMissing;
    case plat::EPathKind::File: return kPathFile;
    case plat::EPathKind::Folder: return kPathFolder;
    case plat::EPathKind::Error: break;
  }
  return kPathError;
}

void CFolderOperation::AddSlash(std::string& strPath) {
  if (!plat::EndsWithAnsiChar(strPath, kSep)) strPath += kSep;
}

std::string CFolderOperation::GetLastFolderName(const std::string& strPath) {
  size_t nLast = plat::FindLastAnsiChar(strPath, kSep);
  if (nLast == std::string::npos) return {};
  std::string strHead = strPath.substr(0, nLast);
  size_t nPrev = plat::FindLastAnsiChar(strHead, kSep);
  return nPrev == std::string::npos ? strHead : strHead.substr(nPrev + 1);
}

void CFolderOperation::SetDepthLimit(const std::string& strSource,
                                     const std::string& strDestination) {
  // Only a destination inside the source: the source text somewhere else in
  // the destination ("/a/hlp" in "/b/a/hlp/") or a sibling's name ("/a/hlp"
  // and "/a/hlp2") says nothing of nesting.
  if (strSource.empty() || strDestination.compare(0, strSource.size(), strSource) != 0) return;
  const size_t nEnd = strSource.size();
  if (plat::EndsWithAnsiChar(strSource, kSep) || nEnd == strDestination.size() || strDestination[nEnd] == kSep) {
    // For "/s/hlp" and "/s/hlp/sub/" this is 4 - 2 = 2 levels; for two equal texts it is 0, and no
    // subfolder is entered. The comparison is of the plain texts, with no links resolved.
    m_nDepthLimit = CountSeparators(strDestination) - CountSeparators(strSource);
  }
}

void CFolderOperation::RefuseNestedFolders(const std::string& strSource,
                                          const std::string& strDestination) {
  // A single file cannot nest; CopyOneFile guards against copying it onto itself.
  if (GetPathType(strSource) != kPathFolder) return;
  // The folder the copy makes: the destination + the source folder's name.
  std::string strMask = strSource;
  AddSlash(strMask);
  std::string strTarget = strDestination;
  AddSlash(strTarget);
  // Must build the same folder name as DoCopy does, or the check would judge a different folder
  // from the one created.
  strTarget += GetLastFolderName(strMask + kAllFiles);
  const bool bTargetInSource = plat::IsSameOrInside(strTarget, strSource);
  const bool bSourceInTarget = plat::IsSameOrInside(strSource, strTarget);
  // Each lying in the other means they are the same place, so this case is told apart before the
  // one-sided ones.
  if (bTargetInSource && bSourceInTarget) {
    throw CFExeption("the destination " + strTarget + " is the source " + strSource + " itself");
  }
  if (bTargetInSource) {
    throw CFExeption("the destination " + strTarget + " lies inside the source " + strSource);
  }
  if (bSourceInTarget) {
    throw CFExeption("the source " + strSource + " lies inside the destination " + strTarget);
  }
}

bool CFolderOperation::IsParentFolder(const std::string& strSource,
                                      const std::string& strDestination) {
  if (GetPathType(strSource) != kPathFolder) return false;
  size_t nLast = plat::FindLastAnsiChar(strSource, kSep);
  std::string strParent = nLast == std::string::npos ? std::string() : strSource.substr(0, nLast);
  // Compares texts only: for "/app/hlp" the parent is "/app", which matches "/APP" but not
  // "/app/". The latter pair goes on to RefuseNestedFolders, so it ends as a failure where "/app"
  // ends as a success with nothing done.
  return plat::EqualNoCase(strParent, strDestination);
}
