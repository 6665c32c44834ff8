// What a rebuild leaves alone and what it tidies, run as a user runs it:
// mendora4-cli as a child process on a generated store into which a test
// puts FIFOs, links to files and folders outside the store, leftovers of
// stopped joins and swaps, and files outside the day's clock.
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#include <csignal>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "CliFixture.h"
#include "RepairTestUtil.h"
#include "TestProcess.h"

using namespace m4repairtest;
namespace fs = std::filesystem;

namespace {

constexpr int kDay = 20170117;
constexpr int kOutsideDay = 20170120;

// A FIFO at path; false where the system has none (Windows).
bool MakeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return mkfifo(path.c_str(), 0666) == 0;
#endif
}

bool IsFifo(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::fifo;
}

// Every entry below root, links not followed: relative path -> what it is
// (a file's bytes, a link's target, "folder", "fifo").
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = fs::relative(path, root).generic_string();
    switch (fs::symlink_status(path).type()) {
      case fs::file_type::symlink: entries[name] = "link:" + fs::read_symlink(path).generic_string(); break;
      case fs::file_type::directory: entries[name] = "folder"; break;
      case fs::file_type::regular: entries[name] = m4test::ReadFile(path.string()); break;
      default: entries[name] = "fifo"; break;
    }
  }
  return entries;
}

// How often text occurs in all.
size_t Occurrences(const std::string& all, const std::string& text) {
  size_t count = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
  return count;
}

class StoreHygieneCliTest : public CCliFixture {
 protected:
  void SetUp() override {
    CCliFixture::SetUp();
    m_manifest = GenerateDay(Store(), Config(), kDay, 0.0, true);
  }

  std::string Outside() const { return m_temp / "outside"; }
  std::string Hour(int hour, int camera = 1) const { return GetRecordPath(Store(), kDay, camera, hour, -1, ""); }

  // One day of three cameras, hours 9 and 10, three minutes each.
  static _struct_store_manifest GenerateDay(const std::string& folder, const std::string& config, int day,
                                         double damaged, bool bOldIndex) {
    _struct_store_options o;
    o.strSaveFolder = folder;
    o.strConfigPath = config;
    o.nSeed = 7;
    o.nFirstDay = day;
    o.nCameras = 3;
    o.nJpegWidth = 64;
    o.nJpegHeight = 48;
    o.dExtendedShare = 0.0;
    o.dDamagedShare = damaged;
    o.bOldIndex = bOldIndex;
    _struct_store_manifest manifest;
    std::string error;
    EXPECT_EQ(GenerateStore(o, manifest, error), 0) << error;
    return manifest;
  }

  // A store beside the test store whose every file a repair would change
  // or delete; no index database.
  _struct_store_manifest MakeOutside() {
    return GenerateDay(Outside(), m_temp / "outside-config.ini", kOutsideDay, 1.0, false);
  }

  // Runs mendora4-cli; the exit status, -1 when it had not ended after timeoutMs (then killed).
  int RunFor(const std::vector<std::string>& args, int timeoutMs = 60000) {
    if (!Start(args)) {
      ADD_FAILURE() << "mendora4-cli cannot be started";
      return -1;
    }
    const int status = m_pChild->Wait(timeoutMs);
    m_pChild.reset();
    return status;
  }
  std::string Out() const { return m4test::ReadFile(OutFile()); }
  std::string Err() const { return m4test::ReadFile(ErrFile()); }
  std::string Log() const {
    std::string log;
    for (const std::string& name : m4test::SortedNames(m_strProg + "/logs/recover"))
      log += m4test::ReadFile(m_strProg + "/logs/recover/" + name);
    return log;
  }

  _struct_store_manifest m_manifest;
};

// ---------------------------------------------------------------- FIFOs

// A FIFO named like a main or an extended recording file: the rebuild ends,
// the day is done, the FIFO is still there and was logged once.
TEST_F(StoreHygieneCliTest, AFifoNamedLikeARecordingFileIsLeftAloneAndTheRebuildEnds) {
  for (const char* name : {"05_FIFO.zel", "00_FIFO_01.zel"}) {
    SCOPED_TRACE(name);
    const std::string fifo = plat::JoinPath(Hour(9), name);
    if (!MakeFifo(fifo)) GTEST_SKIP() << "no FIFOs on this system";
    EXPECT_EQ(RunFor({"rebuild", "--folder", Store()}, 20000), 0) << Out() << Err();
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_EQ(Occurrences(Log(), "{1301}FindFileList() Not A File Or Folder Left Alone [path:" + fifo + "]"), 1u)
        << Log();
    fs::remove(fifo);
  }
}

// Ctrl-C and SIGTERM stop a rebuild over a store with a FIFO in it.
TEST_F(StoreHygieneCliTest, ATerminationStopsARebuildOfAStoreWithAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs and no SIGTERM on this system";
#else
  const std::string fifo = plat::JoinPath(Hour(9), "00_FIFO.zel");
  ASSERT_TRUE(MakeFifo(fifo));
  m4test::CChildProcess child;
  ASSERT_TRUE(child.Start(m_strProg + "/mendora4-cli", {"rebuild", "--folder", Store()}, m_mapEnv, m_temp / "err.txt",
                          m_temp / "out.txt"));
  // Once the walk has begun (its first progress line is out, the stop
  // handler is in place), or the run has ended already.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Out().find(" elapsed ") == std::string::npos && child.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(static_cast<pid_t>(child.Id()), SIGTERM);
  const int status = child.Wait(5000);
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status << "\n" << Out() << Err();
  EXPECT_TRUE(IsFifo(fifo));
#endif
}

// A FIFO in the place of a day's index database: the listing shows the day
// without one, and a rebuild leaves that day (and the FIFO) alone.
TEST_F(StoreHygieneCliTest, AFifoNamedLikeADaysDatabaseIsNeverOpened) {
  const std::string db = GetRecordPath(Store(), kDay, -1, -1, -1, "") + "/" + std::to_string(kDay) + ".db";
  fs::remove(db);
  if (!MakeFifo(db)) GTEST_SKIP() << "no FIFOs on this system";
  EXPECT_EQ(RunFor({"list", "--folder", Store()}, 20000), 0) << Out() << Err();
  EXPECT_NE(Out().find("2017/01/17  no "), std::string::npos) << Out();
  EXPECT_NE(Err().find(db + ": not a regular file, left alone"), std::string::npos) << Err();

  EXPECT_EQ(RunFor({"rebuild", "--folder", Store()}, 20000), 1) << Out() << Err();
  EXPECT_TRUE(IsFifo(db));
  EXPECT_NE(Log().find("{3302}InitializeDataBase() Not A Regular File, Day Left Alone [path:" + db + "]"),
            std::string::npos)
      << Log();
}

// ---------------------------------------------------------------- links

// A link in the place of a recording file, an hour, a camera or a day
// folder, leading outside the store: nothing outside is read into the
// index, changed, deleted or created, the link stays, and it is logged once.
TEST_F(StoreHygieneCliTest, LinksInTheStoreAreNotFollowed) {
  MakeOutside();
  const std::string outsideDay = GetRecordPath(Outside(), kOutsideDay, -1, -1, -1, "");
  std::string outsideFile;
  for (const auto& entry : fs::directory_iterator(GetRecordPath(Outside(), kOutsideDay, 1, 9, -1, ""))) {
    outsideFile = entry.path().string();
    break;
  }
  ASSERT_FALSE(outsideFile.empty());
  const struct {
    const char* label;
    std::string link;
    std::string target;
  } cases[] = {
      {"recording file", plat::JoinPath(Hour(9), "30_LNK.zel"), outsideFile},
      {"hour folder", Hour(11), GetRecordPath(Outside(), kOutsideDay, 1, 9, -1, "")},
      {"camera folder", GetRecordPath(Store(), kDay, 9, -1, -1, ""), GetRecordPath(Outside(), kOutsideDay, 2, -1, -1, "")},
      {"day folder", GetRecordPath(Store(), kOutsideDay, -1, -1, -1, ""), outsideDay},
  };
  const auto before = Snapshot(Outside());
  for (const auto& c : cases) {
    std::error_code ec;
    fs::create_symlink(c.target, c.link, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  }
  EXPECT_EQ(RunFor({"rebuild", "--folder", Store()}), 0) << Out() << Err();
  EXPECT_EQ(Out().find("2017/01/20"), std::string::npos) << Out();
  EXPECT_TRUE(Snapshot(Outside()) == before) << "the outside tree changed";
  const std::string log = Log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link).string(), c.target);
    EXPECT_EQ(Occurrences(log, "{1300}FindFileList() Link Left Alone [path:" + c.link + "]"), 1u) << log;
  }
  EXPECT_FALSE(fs::exists(plat::JoinPath(outsideDay, std::to_string(kOutsideDay) + ".db")));
  EXPECT_GT(Count(GetRecordPath(Store(), kDay, -1, -1, -1, "") + "/" + std::to_string(kDay) + ".db",
                  "SELECT count(*) FROM cnt_tb"),
            0);
}

// ---------------------------------------------------------------- leftovers

// The hidden copies of a repair, join or swap that was stopped are removed by
// the next rebuild of their day, each logged; names that only look like
// them are kept as they are.
TEST_F(StoreHygieneCliTest, LeftoversOfStoppedJoinsAndSwapsAreRemovedAndLookAlikesKept) {
  std::string mainName;
  for (const auto& file : m_manifest.arFile) {
    if (file.nCamera == 1 && file.nHour == 9 && plat::PathExists(file.strPath)) {
      mainName = plat::NameOf(file.strPath);
      break;
    }
  }
  ASSERT_FALSE(mainName.empty());
  // Named by the system as a join names its temporary file.
  std::string joinLeftover;
  ASSERT_EQ(plat::SystemFileSystem().MakeTemp(Hour(9), "." + mainName + ".", joinLeftover), 0);
  const std::string dayFolder = GetRecordPath(Store(), kDay, -1, -1, -1, "");
  const std::string swapLeftover = dayFolder + "/." + std::to_string(kDay) + "_swap.tmp";
  const std::vector<std::string> lookAlikes = {
      plat::JoinPath(Hour(9), "." + mainName + ".Ab12C"),        // five characters
      plat::JoinPath(Hour(9), "." + mainName + ".Ab12Cd.bak"),   // more after them
      plat::JoinPath(Hour(9), "." + mainName + ".Ab-2Cd"),       // not a character of mkstemp
      plat::JoinPath(Hour(9), ".59_NOMAIN.zel.Ab12Cd"),          // no main file beside it
      plat::JoinPath(Hour(9), mainName + ".Ab12Cd"),             // not hidden
      plat::JoinPath(Hour(10), ".notes.Ab12Cd"),
      dayFolder + "/." + std::to_string(kDay) + "_swap.tmp.1",
  };
  m4test::WriteFile(joinLeftover, "half a join");
  m4test::WriteFile(swapLeftover, "half a swap");
  for (const std::string& path : lookAlikes) m4test::WriteFile(path, "the user's " + path);

  EXPECT_EQ(RunFor({"rebuild", "--folder", Store()}), 0) << Out() << Err();
  EXPECT_FALSE(fs::exists(joinLeftover));
  EXPECT_FALSE(fs::exists(swapLeftover));
  for (const std::string& path : lookAlikes) EXPECT_EQ(m4test::ReadFile(path), "the user's " + path) << path;
  const std::string log = Log();
  EXPECT_NE(log.find("{1302}RemoveLeftoverCopies() Leftover Of A Stopped Change [err:0][path:" + joinLeftover + "]"),
            std::string::npos)
      << log;
  // The database's folder is written as the index manager spells it (its
  // separators differ on Windows): the line is known by the file's name.
  const size_t swapLine = log.find("{1303}InitializeDataBase() Leftover Of A Stopped Swap [err:0][path:");
  ASSERT_NE(swapLine, std::string::npos) << log;
  const std::string swapName = plat::NameOf(swapLeftover);
  const size_t pathEnd = log.find(']', log.find("[path:", swapLine));
  ASSERT_GE(pathEnd, swapName.size());
  EXPECT_EQ(log.substr(pathEnd - swapName.size(), swapName.size()), swapName) << log;
}

// ---------------------------------------------------------------- outside the day's clock

// A sound recording file in an hour folder 24 to 99, or with a minute 60 to
// 99 in its name, cannot be placed on the day's clock: it is kept as it is
// (not repaired, not deleted) and logged; the rest of the day is indexed.
TEST_F(StoreHygieneCliTest, FilesOutsideTheDaysClockAreKeptAndLogged) {
  std::string sound;
  for (const auto& file : m_manifest.arFile) {
    if (file.nCamera == 1 && file.nHour == 9 && plat::PathExists(file.strPath)) {
      sound = m4test::ReadFile(file.strPath);
      break;
    }
  }
  ASSERT_FALSE(sound.empty());
  const struct {
    const char* label;
    std::string path;
    std::string line;
  } cases[] = {
      {"hour 24", plat::JoinPath(Hour(24), "05_R.zel"), "{1304}GetRecordedList() Hour Folder Out Of Range Left Alone [path:" + Hour(24) + "]"},
      {"hour 99", plat::JoinPath(Hour(99), "05_R.zel"), "{1304}GetRecordedList() Hour Folder Out Of Range Left Alone [path:" + Hour(99) + "]"},
      {"minute 60", plat::JoinPath(Hour(9), "60_R.zel"), ""},
      {"minute 99", plat::JoinPath(Hour(10), "99_R.zel"), ""},
      {"extended, minute 60", plat::JoinPath(Hour(9), "60_S_01.zel"), ""},
  };
  for (const auto& c : cases) {
    m4test::MakeFolders(plat::FolderOf(c.path));
    m4test::WriteFile(c.path, sound);
  }
  EXPECT_EQ(RunFor({"rebuild", "--folder", Store()}), 0) << Out() << Err();
  const std::string log = Log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(m4test::ReadFile(c.path), sound);
    const std::string line =
        c.line.empty() ? "{1305}GetRecordedList() Minute Out Of Range Left Alone [path:" + c.path + "]" : c.line;
    EXPECT_EQ(Occurrences(log, line), 1u) << log;
  }
  EXPECT_GT(Count(GetRecordPath(Store(), kDay, -1, -1, -1, "") + "/" + std::to_string(kDay) + ".db",
                  "SELECT count(*) FROM cnt_tb WHERE cam_id = 1"),
            0);
}

}  // namespace
