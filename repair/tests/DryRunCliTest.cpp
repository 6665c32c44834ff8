// rebuild --dry-run and rebuild --quarantine DIR, run as a user runs them:
// mendora4-cli as a child process on generated stores with damaged, split,
// unusable and unregistered-camera files.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixture.h"

using namespace m4repairtest;
namespace fs = std::filesystem;

namespace {

// Every entry below root, links not followed, by relative path: a folder or
// a file with its mode, a file's size and a digest of its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  if (!fs::exists(root, ec)) return entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string text = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_directory(status)) {
      text += "folder";
    } else {
      // The bytes by a digest, so that a difference reads short.
      text += std::to_string(entry.file_size()) + " " +
              std::to_string(std::hash<std::string>{}(m4test::ReadFile(entry.path().string())));
    }
    entries[fs::relative(entry.path(), root).generic_string()] = text;
  }
  return entries;
}

bool IsRecordingFile(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name[0] != '.' && name.size() > 4 && name.substr(name.size() - 4) == ".zel";
}

// What a rebuild did to the recording files, from its store before and after.
struct _struct_store_change {
  std::set<std::string> setRemoved;    // gone
  std::set<std::string> setRewritten;  // other bytes, or new
};

_struct_store_change ChangeOf(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  _struct_store_change change;
  for (const auto& [path, text] : before) {
    if (!IsRecordingFile(path)) continue;
    const auto now = after.find(path);
    if (now == after.end()) {
      change.setRemoved.insert(path);
    } else if (now->second != text) {
      change.setRewritten.insert(path);
    }
  }
  for (const auto& [path, text] : after) {
    if (IsRecordingFile(path) && !before.count(path)) change.setRewritten.insert(path);
  }
  return change;
}

// The dry run's report, read back: what it names and its counts per day.
struct _struct_dry_report {
  std::set<std::string> setRepaired;
  std::set<std::string> setJoinedInto;  // the main files of joins
  std::set<std::string> setRemoved;     // deleted, and the extended files joined
  std::map<std::string, std::string> mapMovedTo;  // removed file -> where the quarantine would take it
  std::map<std::string, std::string> mapIndex;    // "YYYY/MM/DD" -> "N rows, M recordings"
};

// text with every backslash a slash: paths as Windows prints them compare
// with those the test spells with slashes.
std::string Generic(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

_struct_dry_report ReadReport(const std::string& out) {
  _struct_dry_report report;
  const size_t start = out.find("\nwhat the rebuild would do");
  EXPECT_NE(start, std::string::npos) << out;
  if (start == std::string::npos) return report;
  std::istringstream in(out.substr(start + 1));
  std::string line;
  std::string day;
  while (std::getline(in, line)) {
    if (line.size() > 10 && line[4] == '/' && line[7] == '/') day = line.substr(0, 10);
    if (line.rfind("  ", 0) != 0) continue;
    const std::string kind = line.substr(2, 6);
    const std::string rest = line.substr(10);
    const std::string path = Generic(rest.substr(0, rest.find_first_of(": ")));
    const size_t moved = rest.find("; would be moved to ");
    if (moved != std::string::npos) report.mapMovedTo[path] = rest.substr(moved + 20);
    if (kind == "repair") report.setRepaired.insert(path);
    if (kind == "delete") report.setRemoved.insert(path);
    if (kind == "join  ") {
      report.setRemoved.insert(path);
      const size_t into = rest.find(" into ") + 6;
      report.setJoinedInto.insert(Generic(rest.substr(into, rest.find(':', into) - into)));
    }
    if (kind == "index ") report.mapIndex[day] = rest;
  }
  return report;
}

// "N rows, M recordings" from the indexed and recordings columns of a
// day's summary line.
std::string SummaryCounts(const std::string& out, const std::string& day) {
  const size_t at = out.find("\n" + day, out.find("\nsummary\n"));
  if (at == std::string::npos) return {};
  std::istringstream in(out.substr(at + 1, out.find('\n', at + 1) - at - 1));
  std::string label, indexed, repaired, deleted, joined, recordings;
  in >> label >> indexed >> repaired >> deleted >> joined >> recordings;
  return indexed + " rows, " + recordings + " recordings";
}

class DryRunCliTest : public CCliFixture {
 protected:
  void SetUp() override {
    CCliFixture::SetUp();
    m4test::MakeFolders(Temp());
    // TMPDIR on Linux, TMP and TEMP on Windows.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) m_mapEnv[name] = Temp();
  }
  // The system's temporary folder of the child: its scratch copies go there.
  std::string Temp() const { return m_temp / "tmp"; }
  std::string Copy() const { return m_temp / "copy"; }
  std::string Quarantine() const { return m_temp / "quarantine"; }
};

}  // namespace

// The dry run changes no byte, mode or name of the store, its databases or
// the settings file, and names exactly what a real rebuild of a copy of the
// same store then does: the same files repaired, joined into and removed,
// the same index counts, and where the quarantine takes each removed file.
TEST_F(DryRunCliTest, ADryRunChangesNothingAndNamesWhatTheRebuildThenDoes) {
  Generate(2, 4, 5, 0.3, 0.3);
  fs::copy(Store(), Copy(), fs::copy_options::recursive);
  const auto store = Snapshot(Store());
  const std::string settings = m4test::ReadFile(Config());

  _struct_cli_result dry =
      Run({"rebuild", "--dry-run", "--folder", Store(), "--delete-unregistered", "--quarantine", Quarantine()});
  ASSERT_EQ(dry.nExit, 0) << dry.strOut << dry.strErr;
  EXPECT_EQ(Snapshot(Store()), store);
  EXPECT_EQ(m4test::ReadFile(Config()), settings);
  EXPECT_FALSE(fs::exists(Quarantine()));
  EXPECT_TRUE(m4test::SortedNames(Temp()).empty()) << "the scratch copy is removed";
  EXPECT_NE(dry.strOut.find("dry run: nothing was changed in " + Store()), std::string::npos) << dry.strOut;
  const _struct_dry_report report = ReadReport(dry.strOut);

  const auto copyBefore = Snapshot(Copy());
  const std::string quarantine2 = m_temp / "quarantine2";
  _struct_cli_result real =
      Run({"rebuild", "--folder", Copy(), "--delete-unregistered", "--quarantine", quarantine2});
  ASSERT_EQ(real.nExit, 0) << real.strOut << real.strErr;
  const _struct_store_change change = ChangeOf(copyBefore, Snapshot(Copy()));

  // Every kind of change is in the store, and the report names each.
  EXPECT_FALSE(report.setRepaired.empty());
  EXPECT_FALSE(report.setJoinedInto.empty());
  EXPECT_GT(report.setRemoved.size(), report.setJoinedInto.size());
  EXPECT_NE(dry.strOut.find(": unusable: "), std::string::npos) << dry.strOut;
  EXPECT_NE(dry.strOut.find("(--delete-unregistered)"), std::string::npos) << dry.strOut;
  EXPECT_EQ(report.setRemoved, change.setRemoved);
  // A file first rewritten and then removed (the joins of an unregistered
  // camera come before its files go) counts as removed.
  std::set<std::string> rewritten;
  for (const auto* paths : {&report.setRepaired, &report.setJoinedInto}) {
    for (const std::string& path : *paths) {
      if (!report.setRemoved.count(path)) rewritten.insert(path);
    }
  }
  EXPECT_EQ(rewritten, change.setRewritten);
  ASSERT_EQ(report.mapIndex.size(), 2u);
  for (const auto& [day, counts] : report.mapIndex) EXPECT_EQ(counts, SummaryCounts(real.strOut, day)) << day;
  EXPECT_EQ(report.mapIndex.at("2017/01/17"),
            std::to_string(Count(Copy() + "/zel_20170117/20170117.db", "SELECT count(*) FROM cnt_tb")) + " rows, " +
                std::to_string(Count(Copy() + "/zel_20170117/20170117.db", "SELECT count(*) FROM idx_tb")) +
                " recordings");

  // Each removed file is in the quarantine below its store path, where the
  // dry run said it would go; as it was, unless the rebuild rewrote it first.
  ASSERT_EQ(report.mapMovedTo.size(), report.setRemoved.size());
  const auto quarantined = Snapshot(quarantine2);
  for (const std::string& path : change.setRemoved) {
    EXPECT_EQ(Generic(report.mapMovedTo.at(path)), Generic((fs::path(Quarantine()) / path).string()));
    ASSERT_TRUE(quarantined.count(path)) << path;
    if (!report.setJoinedInto.count(path) && !report.setRepaired.count(path)) {
      EXPECT_EQ(quarantined.at(path), copyBefore.at(path)) << path;
    }
  }
  EXPECT_NE(real.strOut.find("quarantine: " + std::to_string(change.setRemoved.size()) + " file(s) moved to " +
                             quarantine2),
            std::string::npos)
      << real.strOut;
}

// A day that the real rebuild would fail fails the dry run too (status 1),
// and the store stays as it was.
TEST_F(DryRunCliTest, ADryRunExitsAsTheRebuildWould) {
  Generate(1, 2, 3, 0.3, 0.3);
  // A folder where the day's new database is to be made: the day fails.
  m4test::MakeFolders(Store() + "/zel_20170117/20170117_new.db/taken");
  fs::copy(Store(), Copy(), fs::copy_options::recursive);
  const auto store = Snapshot(Store());
  _struct_cli_result dry = Run({"rebuild", "--dry-run", "--folder", Store()});
  _struct_cli_result real = Run({"rebuild", "--folder", Copy()});
  EXPECT_EQ(dry.nExit, 1) << dry.strOut << dry.strErr;
  EXPECT_EQ(real.nExit, 1) << real.strOut << real.strErr;
  EXPECT_EQ(SummaryResult(dry.strOut, kDay1), SummaryResult(real.strOut, kDay1));
  EXPECT_NE(dry.strOut.find("  index   none: the day would fail and keep its old index"), std::string::npos)
      << dry.strOut;
  EXPECT_EQ(Snapshot(Store()), store);
}

// A name taken in the quarantine folder is never overwritten: the file
// takes the first free name of <name>, <stem>~1.zel, <stem>~2.zel, ...
TEST_F(DryRunCliTest, TheQuarantineNeverOverwritesAFileOfItsFolder) {
  Generate(1, 2, 2, 0, 0);
  // Camera 2 is unregistered: its files are the ones removed.
  const std::string hour = GetRecordPath(Store(), kDay1, 2, 9, -1, "");
  const std::vector<std::string> names = m4test::SortedNames(hour);
  ASSERT_FALSE(names.empty());
  const std::string relative = fs::relative(hour, Store()).generic_string() + "/" + names[0];
  const std::string original = m4test::ReadFile(hour + "/" + names[0]);
  const std::string stem = Quarantine() + "/" + relative.substr(0, relative.size() - 4);
  m4test::MakeFolders(plat::FolderOf(Quarantine() + "/" + relative));
  m4test::WriteFile(Quarantine() + "/" + relative, "taken");
  m4test::WriteFile(stem + "~1.zel", "taken too");

  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--delete-unregistered", "--quarantine", Quarantine()});
  ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(m4test::ReadFile(Quarantine() + "/" + relative), "taken");
  EXPECT_EQ(m4test::ReadFile(stem + "~1.zel"), "taken too");
  EXPECT_EQ(m4test::ReadFile(stem + "~2.zel"), original);
  EXPECT_FALSE(fs::exists(hour + "/" + names[0]));
  EXPECT_NE(Generic(r.strOut).find(Generic(hour + "/" + names[0] + " -> " + stem + "~2.zel")), std::string::npos)
      << r.strOut;
}

// Refused before anything is done (status 2, the store as it was): a
// quarantine inside the save folder, whose files the walk would take for
// recordings, an empty one, and a dry run told to close the recorder.
TEST_F(DryRunCliTest, RefusesAQuarantineInsideTheStoreAndADryRunThatClosesTheRecorder) {
  Generate(1, 2, 2, 0.3, 0.3);
  const auto store = Snapshot(Store());
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--quarantine", Store() + "/zel_20170117/q"}, "lies inside the save folder"},
      {{"--quarantine", Store()}, "lies inside the save folder"},
      {{"--quarantine", ""}, "--quarantine needs a folder"},
      {{"--dry-run", "--close-recorder"}, "leave out --close-recorder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"rebuild", "--folder", Store(), "--delete-unregistered"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    _struct_cli_result r = Run(args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.nExit, 2) << r.strOut << r.strErr;
    EXPECT_NE(r.strErr.find(c.message), std::string::npos) << r.strErr;
    EXPECT_EQ(Snapshot(Store()), store);
  }
}

#ifndef _WIN32
// On another file system the quarantine copies, syncs and then removes each
// file; where the copy fails (that file system is full), the file stays in
// the store, nothing is left half-copied, and the day fails as a full disk.
TEST_F(DryRunCliTest, TheQuarantineOnAnotherFileSystemCopiesAndKeepsWhatItCannotCopy) {
  for (const bool bFull : {false, true}) {
    SCOPED_TRACE(bFull ? "full" : "room");
    m4test::RemoveTree(Store());
    Generate(1, 2, 2, 0, 0);
    CSmallFileSystem disk(m_temp / (bFull ? "full" : "room"), "4m");
    if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string quarantine = m_temp / (bFull ? "full/q" : "room/q");
    if (bFull) disk.FillLeaving(0);
    const auto before = Snapshot(Store());
    _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--delete-unregistered", "--quarantine", quarantine});
    const _struct_store_change change = ChangeOf(before, Snapshot(Store()));
    if (!bFull) {
      EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
      ASSERT_FALSE(change.setRemoved.empty());
      for (const std::string& path : change.setRemoved) EXPECT_EQ(Snapshot(quarantine).at(path), before.at(path));
      continue;
    }
    EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
    EXPECT_EQ(SummaryResult(r.strOut, kDay1),
              "Failed: the disk is full; every recording file and the old index were kept");
    EXPECT_TRUE(change.setRemoved.empty());
    size_t files = 0;
    for (const auto& [path, text] : Snapshot(quarantine)) files += IsRecordingFile(path) ? 1 : 0;
    EXPECT_EQ(files, 0u);
  }
}
#endif

#ifndef _WIN32
// A temporary folder without room for the copy and a reserve beside it is
// never filled: the dry run copies nothing, says how much it needs, and the
// store and that folder are as they were. It exits with its own status: no
// day was found to fail, the dry run could not run.
TEST_F(DryRunCliTest, ADryRunWithoutRoomForItsCopyCopiesNothing) {
  Generate(1, 2, 2, 10, 10);
  CSmallFileSystem disk(m_temp / "small", "8m");
  if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) m_mapEnv[name] = m_temp / "small";
  const auto before = Snapshot(Store());
  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--dry-run"});
  EXPECT_EQ(r.nExit, 6) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("needs "), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("nothing was copied or changed (TMPDIR names another folder)"), std::string::npos)
      << r.strErr;
  EXPECT_EQ(Snapshot(Store()), before);
  EXPECT_TRUE(std::filesystem::is_empty(m_temp / "small"));
}
#endif

#ifndef _WIN32
// A day database that is a link to a file outside the store (which a
// rebuild reads through the link) is copied as the file it names: the dry
// run changes neither the link nor that file, and reports as the rebuild.
TEST_F(DryRunCliTest, ADryRunChangesNoFileALinkInTheStoreNames) {
  Generate(1, 2, 3, 0.3, 0.3);
  const std::string outside = m_temp / "outside.db";
  fs::rename(DayDb(kDay1), outside);
  fs::create_symlink(outside, DayDb(kDay1));
  const auto store = Snapshot(Store());
  const std::string bytes = m4test::ReadFile(outside);
  _struct_cli_result r = Run({"rebuild", "--dry-run", "--folder", Store()});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strErr.find("kept from changing"), std::string::npos) << r.strErr;
  EXPECT_EQ(Snapshot(Store()), store);
  EXPECT_TRUE(m4test::ReadFile(outside) == bytes);
  EXPECT_EQ(fs::read_symlink(DayDb(kDay1)), outside);
}
#endif

namespace {

// The dry runs' copies in folder.
std::vector<std::string> DryRunCopies(const std::string& folder) {
  std::vector<std::string> copies;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind("mendora4-dryrun-", 0) == 0) copies.push_back(entry.path().string());
  }
  return copies;
}

}  // namespace

// A temporary folder inside the store is refused before anything is made
// or changed: not even the times of the store's folders move.
TEST_F(DryRunCliTest, ADryRunRefusesATemporaryFolderInsideTheStore) {
  Generate(1, 2, 2, 0, 0);
  const std::string day = Store() + "/zel_20170117";
  const auto before = Snapshot(Store());
  // A time of our own, set after the store is made: a file system that
  // reports the times of its last changes late cannot move it. (The C++
  // runtime of the Windows build cannot set a folder's time: there the time
  // the system reports is taken.)
  fs::file_time_type dayTime = fs::last_write_time(day) - std::chrono::hours(24);
  std::error_code timeNotSet;
  fs::last_write_time(day, dayTime, timeNotSet);
  if (timeNotSet) dayTime = fs::last_write_time(day);
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) m_mapEnv[name] = day;
  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--dry-run"});
  EXPECT_EQ(r.nExit, 6) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("lies inside the save folder"), std::string::npos) << r.strErr;
  EXPECT_EQ(Snapshot(Store()), before);
#ifndef __SANITIZE_THREAD__  // the thread checker's runtime makes and removes a file of its own in TMPDIR
  EXPECT_EQ(fs::last_write_time(day), dayTime);
#endif
}

// The copies of dry runs whose program is gone are removed at the next dry
// run's start, and said; the copy of a dry run that still runs is kept.
TEST_F(DryRunCliTest, ADryRunRemovesTheCopiesOfDryRunsThatWereStopped) {
  Generate(1, 2, 2, 0, 0);
  // No process ever has this identifier (Linux: above the largest; Windows: not a multiple of 4).
  const std::string stopped = Temp() + "/mendora4-dryrun-999999999-0000abcd";
  const std::string running = Temp() + "/mendora4-dryrun-" + std::to_string(plat::CurrentProcessId()) + "-0000abce";
  for (const std::string& copy : {stopped, running}) m4test::WriteFile(copy + "/store/zel_20170117/20170117.db", "x");
  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--dry-run"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_FALSE(fs::exists(stopped));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_NE(r.strOut.find("removed " + fs::path(stopped).make_preferred().string()), std::string::npos) << r.strOut;
  EXPECT_EQ(DryRunCopies(Temp()), std::vector<std::string>{fs::path(running).make_preferred().string()});
}

#ifndef _WIN32
// Ctrl-C, SIGTERM or a hang-up while the dry run copies the days (or, on a
// quick machine, later): the copy is removed, the store is as it was, and
// the program ends as the signal asks, through its own handler.
class DryRunStopCliTest : public DryRunCliTest, public ::testing::WithParamInterface<int> {};

TEST_P(DryRunStopCliTest, AStoppedDryRunLeavesNoCopy) {
  Generate(3, 6, 20, 0.05, 0.05);
  const auto before = Snapshot(Store());
  ASSERT_TRUE(Start({"rebuild", "--folder", Store(), "--dry-run"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (DryRunCopies(Temp()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(static_cast<pid_t>(m_pChild->Id()), GetParam());
  _struct_cli_result r = Finish();
  EXPECT_EQ(r.nExit, 128 + GetParam()) << r.strOut << r.strErr;
  EXPECT_TRUE(DryRunCopies(Temp()).empty());
  EXPECT_EQ(Snapshot(Store()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, DryRunStopCliTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
  return info.param == SIGINT ? Str("SIGINT") : info.param == SIGTERM ? Str("SIGTERM") : Str("SIGHUP");
});

// Where this user may not change the store (a read-only file system; for a
// user other than root also a day folder without write permission), the
// dry run fails the day as the real rebuild does, naming the place.
TEST_F(DryRunCliTest, ADryRunFailsADayThisUserCannotChangeAsTheRealRunDoes) {
  const bool bRoot = geteuid() == 0;
  CSmallFileSystem disk(m_temp / "store", "64m");
  if (bRoot && !disk.Mounted()) GTEST_SKIP() << "could not mount a tmpfs";
  Generate(1, 2, 3, 0.3, 0.3);
  const std::string day = Store() + "/zel_20170117";
  if (bRoot) {
    ASSERT_EQ(mount("tmpfs", Store().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    fs::permissions(day, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  _struct_cli_result dry = Run({"rebuild", "--dry-run", "--folder", Store()});
  _struct_cli_result real = Run({"rebuild", "--folder", Store()});
  if (!bRoot) fs::permissions(day, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(real.nExit, 1) << real.strOut << real.strErr;
  EXPECT_EQ(dry.nExit, real.nExit) << dry.strOut << dry.strErr;
  EXPECT_NE(dry.strErr.find("would fail in the real rebuild: " + day), std::string::npos) << dry.strErr;
}
#endif
