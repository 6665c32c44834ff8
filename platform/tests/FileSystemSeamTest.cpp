// The file system seam: an open file's calls go through the file system that
// opened it, and a failed call of any kind does nothing but return its error.
#include <functional>
#include <map>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "FaultFileSystem.h"
#include "Platform.h"
#include "TestSupport.h"

using m4test::CFaultFileSystem;
using plat::EFsCall;

namespace {

// Every entry of a folder with its bytes and write permission: equal
// snapshots mean nothing in the folder changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : m4test::SortedNames(folder)) {
    const std::string path = plat::JoinPath(folder, name);
    const plat::_struct_file_status status = plat::GetFileStatus(path);
    std::string& entry = entries[name];
    entry = status.nKind == plat::EPathKind::Folder ? "<folder>" : m4test::ReadFile(path);
    if (status.bReadOnly) entry += "<read-only>";
  }
  return entries;
}

}  // namespace

// Writes, truncations, syncs and reads of a file are counted by the file
// system it was opened through, and by no other; the third write alone fails,
// with the chosen error, and the writes around it land.
TEST(FileSystemSeamTest, AnOpenFileCallsThroughItsOwnFileSystemAndOnlyTheNthCallFails) {
  m4test::CTempFolder temp;
  CFaultFileSystem fileSystem;
  CFaultFileSystem other;
  fileSystem.FailAt(EFsCall::Write, 3, plat::DiskFullError());

  plat::CPlatformFile file;
  ASSERT_EQ(file.Open(temp / "a.bin", plat::EOpenMode::CreateReadWrite, fileSystem), 0);
  plat::CPlatformFile otherFile;
  ASSERT_EQ(otherFile.Open(temp / "b.bin", plat::EOpenMode::CreateReadWrite, other), 0);
  EXPECT_TRUE(file.Write("one-", 4));
  EXPECT_TRUE(file.WriteAt(4, "two-", 4));
  EXPECT_EQ(file.LastError(), 0);
  EXPECT_FALSE(file.Write("three-", 6));
  EXPECT_TRUE(fileSystem.FaultHit());
  EXPECT_EQ(file.LastError(), plat::DiskFullError());
  EXPECT_TRUE(plat::IsDiskFullError(file.LastError()));
  EXPECT_TRUE(file.WriteAt(8, "four", 4));
  EXPECT_TRUE(otherFile.Write("x", 1));
  EXPECT_TRUE(file.Truncate(12));
  EXPECT_TRUE(file.Sync());
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(0, buffer, sizeof buffer), 12);
  file.Close();
  otherFile.Close();

  EXPECT_EQ(std::string(buffer, 12), "one-two-four");
  EXPECT_EQ(m4test::ReadFile(temp / "a.bin"), "one-two-four");
  const std::map<EFsCall, int> expected = {{EFsCall::Open, 1},  {EFsCall::Write, 4}, {EFsCall::Truncate, 1},
                                           {EFsCall::Sync, 1},  {EFsCall::Read, 1},  {EFsCall::Rename, 0}};
  for (const auto& [kind, count] : expected) EXPECT_EQ(fileSystem.Count(kind), count) << plat::FsCallName(kind);
  EXPECT_EQ(other.Count(EFsCall::Open), 1);
  EXPECT_EQ(other.Count(EFsCall::Write), 1);
  EXPECT_EQ(other.Count(EFsCall::Sync), 0);
}

// A failed call of each kind returns the error it was given and leaves every
// file as it was: no bytes written, nothing truncated, renamed, removed,
// copied, created or made read-only.
TEST(FileSystemSeamTest, AFailedCallOfEachKindReturnsItsErrorAndChangesNothing) {
  struct _struct_case {
    const char* szName;
    EFsCall nKind;
    int nError;
    // The call under test in folder: 0 or its error.
    std::function<int(plat::CFileSystem&, const std::string&)> fnCall;
  };
  // A call on a.txt opened for reading and writing through fileSystem.
  auto onOpenFile = [](const std::function<bool(plat::CPlatformFile&)>& call) {
    return [call](plat::CFileSystem& fileSystem, const std::string& folder) {
      plat::CPlatformFile file;
      const int err = file.Open(plat::JoinPath(folder, "a.txt"), plat::EOpenMode::ReadWrite, fileSystem);
      if (err != 0) return err;
      return call(file) ? 0 : file.LastError();
    };
  };
  const std::string kA = "a.txt", kB = "b.txt", kNew = "new.txt", kEmpty = "empty";
  const _struct_case cases[] = {
      {"write", EFsCall::Write, plat::DiskFullError(), onOpenFile([](auto& f) { return f.Write("XXXX", 4); })},
      {"write at", EFsCall::Write, plat::DiskFullError(),
       onOpenFile([](auto& f) { return f.WriteAt(2, "XXXX", 4); })},
      {"truncate", EFsCall::Truncate, plat::IoError(), onOpenFile([](auto& f) { return f.Truncate(1); })},
      {"sync of an open file", EFsCall::Sync, plat::IoError(), onOpenFile([](auto& f) { return f.Sync(); })},
      {"open that would empty the file", EFsCall::Open, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         plat::CPlatformFile file;
         const int err = file.Open(plat::JoinPath(folder, kA), plat::EOpenMode::CreateReadWrite, fs);
         if (err != 0) {
           EXPECT_FALSE(file.IsOpen());
         }
         return err;
       }},
      {"rename over another file", EFsCall::Rename, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.Rename(plat::JoinPath(folder, kA), plat::JoinPath(folder, kB));
       }},
      {"rename to a new name", EFsCall::Rename, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.Rename(plat::JoinPath(folder, kA), plat::JoinPath(folder, kNew));
       }},
      {"remove", EFsCall::Remove, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) { return fs.Remove(plat::JoinPath(folder, kA)); }},
      {"copy over another file", EFsCall::Copy, plat::DiskFullError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.Copy(plat::JoinPath(folder, kA), plat::JoinPath(folder, kB));
       }},
      {"copy to a new name", EFsCall::Copy, plat::DiskFullError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.Copy(plat::JoinPath(folder, kA), plat::JoinPath(folder, kNew), false);
       }},
      {"sync of a file by name", EFsCall::Sync, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) { return fs.SyncFile(plat::JoinPath(folder, kA)); }},
      {"sync of a folder", EFsCall::Sync, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) { return fs.SyncFolder(folder); }},
      {"make a temporary file", EFsCall::MakeTemp, plat::DiskFullError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         std::string path;
         return fs.MakeTemp(folder, "tmp", path);
       }},
      {"make read-only", EFsCall::SetReadOnly, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.SetReadOnly(plat::JoinPath(folder, kA), true);
       }},
      {"create a folder", EFsCall::CreateFolder, plat::DiskFullError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.CreateFolder(plat::JoinPath(folder, "sub"));
       }},
      {"remove an empty folder", EFsCall::RemoveFolder, plat::IoError(),
       [&](plat::CFileSystem& fs, const std::string& folder) {
         return fs.RemoveFolder(plat::JoinPath(folder, kEmpty));
       }},
  };
  for (const _struct_case& row : cases) {
    SCOPED_TRACE(row.szName);
    m4test::CTempFolder temp;
    m4test::WriteFile(temp / kA, "alpha");
    m4test::WriteFile(temp / kB, "beta");
    ASSERT_EQ(plat::FolderCreate(temp / kEmpty), 0);
    const auto before = Snapshot(temp.Path());

    // The call does its work when nothing fails it (a second folder)...
    m4test::CTempFolder control;
    m4test::WriteFile(control / kA, "alpha");
    m4test::WriteFile(control / kB, "beta");
    ASSERT_EQ(plat::FolderCreate(control / kEmpty), 0);
    CFaultFileSystem counting;
    EXPECT_EQ(row.fnCall(counting, control.Path()), 0);
    EXPECT_EQ(counting.Count(row.nKind), 1);
    if (row.nKind != EFsCall::Sync) {
      EXPECT_NE(Snapshot(control.Path()), before);
    }

    // ...and nothing at all when it fails.
    CFaultFileSystem failing;
    failing.FailAt(row.nKind, 1, row.nError);
    EXPECT_EQ(row.fnCall(failing, temp.Path()), row.nError);
    EXPECT_TRUE(failing.FaultHit());
    EXPECT_EQ(Snapshot(temp.Path()), before);
  }
}

#ifndef _WIN32
// A crash point ends the process right before the call: the write before it
// is in the file, the one at it is not, and nothing after it runs.
TEST(FileSystemSeamTest, ACrashPointEndsTheProcessBeforeTheCall) {
  m4test::CTempFolder temp;
  const std::string path = temp / "a.bin";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CFaultFileSystem fileSystem;
    fileSystem.CrashAt(EFsCall::Write, 2);
    plat::CPlatformFile file;
    if (file.Open(path, plat::EOpenMode::CreateReadWrite, fileSystem) != 0) _exit(1);
    file.Write("first", 5);
    file.Write("second", 6);
    m4test::WriteFile(path + ".after", "ran on");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), m4test::kCrashExitCode);
  EXPECT_EQ(m4test::ReadFile(path), "first");
  EXPECT_FALSE(plat::PathExists(path + ".after"));
}
#endif
