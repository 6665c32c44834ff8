// Docshift's folder work: copying, moving and deleting whole folder trees.
//
// Failures inside an operation travel as a CFExeption up to the operation's
// entry (Copy, Move, Delete), which keeps its text and code in m_strError and
// m_dwError. Everything already copied, moved or deleted stays so.
//
// Tree walks never pass through a link (a symbolic link, or a junction on
// Windows): DeleteTree removes the link itself, and CopyTree copies a link to
// a file as that file's contents and leaves a link to a folder out. Only the
// paths handed to an operation are followed when they are links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A failure inside a folder operation.
class CFExeption {
 public:
  // A system error at strPath: the text is the system's message for the code
  // ("" when none).
  CFExeption(uint32_t dwCode, const std::string& strPath);
  // A failure of the folder operation's own: code 0. strPath names the place
  // when the text does not.
  explicit CFExeption(const std::string& strText, const std::string& strPath = {});

  std::string m_strText;
  uint32_t m_dwCode = 0;
  std::string m_strPath;  // the file or folder concerned, "" when the text names it
};

class CFolderOperation {
 public:
  // Kinds of GetPathType.
  static constexpr int kPathError = -1;
  static constexpr int kPathMissing = 0;
  static constexpr int kPathFile = 1;
  static constexpr int kPathFolder = 2;

  std::string m_strError = "No error";  // text of the last failure
  uint32_t m_dwError = 0;               // system error of the last failure, 0 for our own
  bool m_bSkipped = false;              // a file could not be made deletable during a delete
  int m_nDepthLimit = -1;               // further folder levels a tree copy may enter; -1 no limit
  std::string m_strErrorPath;           // the file or folder of the last failure, "" when m_strError names it

  // The last failure for a reader: the path concerned, then what went wrong.
  // The path is left out when it is strToldPath, which the reader already has.
  std::string ErrorMessage(const std::string& strToldPath = {}) const;

  // Copies source (a file or a folder with its tree) into the destination.
  // False when an error occurred (m_strError, m_dwError hold it). A folder
  // whose copy would land on itself, inside itself or around itself (as the
  // system resolves the paths, links followed) is refused before anything
  // changes; a folder directly in the destination is left alone (true).
  bool Copy(const std::string& strSource, const std::string& strDestination);
  // Copy, deleting each source file once copied, then the source tree. A
  // source tree whose copy left anything out (a link to a folder, a folder
  // beyond the depth limit) or did not complete is never removed: false,
  // with the count of entries left out in m_strError.
  bool Move(const std::string& strSource, const std::string& strDestination);
  // Deletes a file or a folder tree; false for an error that carries a system code.
  bool Delete(const std::string& strPath);
  // What Delete and Move left behind without failing: each file that could
  // not be made deletable and each folder not removed after that, as
  // "<path>: <why>", in the order met.
  const std::vector<std::string>& LeftBehind() const { return m_arLeftBehind; }

  void DoCopy(const std::string& strSource, const std::string& strDestination,
              bool bDeleteSource);
  void CopyTree(const std::string& strSourceMask, const std::string& strDestFolder,
                bool bDeleteSource);
  void CopyOneFile(const std::string& strSource, const std::string& strDestination,
                   bool bDeleteSource);
  void DeleteTree(const std::string& strPath);
  // Makes a read-only file deletable. False when its status cannot be read or
  // it cannot be made writable.
  bool PrepareDelete(const std::string& strFile);

  // kPathMissing, kPathFile, kPathFolder or kPathError (links followed).
  static int GetPathType(const std::string& strPath);
  // Appends the separator unless the text already ends with it ("" becomes it).
  static void AddSlash(std::string& strPath);
  // Name of the folder holding the last component ("a/hlp/*.*" gives "hlp"), or "".
  static std::string GetLastFolderName(const std::string& strPath);
  // Limits the folder levels of a copy whose destination lies in its source:
  // only a destination that begins with the source as a whole path.
  void SetDepthLimit(const std::string& strSource, const std::string& strDestination);
  // True when the source is a folder directly in the destination (case ignored).
  static bool IsParentFolder(const std::string& strSource, const std::string& strDestination);
  // Raises a failure when the source is a folder and the folder its copy would
  // make below the destination is the source, lies inside it or holds it.
  static void RefuseNestedFolders(const std::string& strSource, const std::string& strDestination);

 private:
  static int GetPathType(const std::string& strPath, int& nError);
  // Notes an entry a tree copy leaves out.
  void NoteLeftOut() { ++m_nLeftOut; }

  int m_nLeftOut = 0;                       // entries the tree copy left out
  std::vector<std::string> m_arLeftBehind;  // see LeftBehind
  // Keeps a caught failure as the last one.
  void KeepError(const CFExeption& error);
};
