// The repair driver in-process on generated stores with what a hostile
// world puts there: a FIFO named like a recording file while a cancel
// comes, and a main file that another program holds while its extended
// file waits to be joined.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay = 20170117;

class StoreHygieneTest : public CRepairFixture {};

// A file system that behaves as Windows does while another program holds
// some files open without sharing them: opening them (for writing only, or
// at all), renaming over them and removing them fail.
class CHeldFiles final : public plat::CFileSystem {
 public:
  CHeldFiles(std::set<std::string> held, bool bReadingToo) : m_setHeld(std::move(held)), m_bReadingToo(bReadingToo) {}

  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    const bool bHeld = call.pPath && m_setHeld.count(*call.pPath) != 0;
    const bool bTargetHeld = call.pOtherPath && m_setHeld.count(*call.pOtherPath) != 0;
    switch (call.nKind) {
      case plat::EFsCall::Open:
        if (bHeld && (call.bForWriting || m_bReadingToo)) return plat::BusyError();
        break;
      case plat::EFsCall::Remove:
        if (bHeld) return plat::BusyError();
        break;
      case plat::EFsCall::Rename:
        if (bHeld || bTargetHeld) return plat::BusyError();
        break;
      default: break;
    }
    return raw();
  }

 private:
  std::set<std::string> m_setHeld;
  bool m_bReadingToo;
};

// A join whose main file another program holds keeps the extended file:
// both files stay as they were, and the extended file is no main file of
// the list.
TEST_F(StoreHygieneTest, AJoinWhoseMainFileCannotBeWrittenKeepsTheExtendedFile) {
  _struct_store_options o = Options();
  o.nDays = 1;
  o.nCameras = 1;
  o.nUnregistered = 0;
  o.dExtendedShare = 1.0;
  const _struct_store_manifest manifest = Generate(o);
  const _struct_generated_file* split = nullptr;
  for (const auto& file : manifest.arFile) {
    if (file.bExtended) {
      split = &file;
      break;
    }
  }
  ASSERT_NE(split, nullptr);
  const std::string mainPath = split->strPath;
  const std::string extPath = mainPath.substr(0, mainPath.size() - 4) + "_01.zel";
  ASSERT_TRUE(plat::PathExists(mainPath));
  ASSERT_TRUE(plat::PathExists(extPath)) << extPath;
  const std::string mainBytes = m4test::ReadFile(mainPath);
  const std::string extBytes = m4test::ReadFile(extPath);

  for (const bool bReadingToo : {true, false}) {
    SCOPED_TRACE(bReadingToo ? "held for reading and writing" : "held for writing");
    CHeldFiles held({mainPath}, bReadingToo);
    CRecoverProcess process(held);
    Prepare(process, {kDay});
    CCntInfoArray list;
    EXPECT_EQ(process.GetRecordedList(list, kDay, split->nCamera), 0);
    EXPECT_EQ(m4test::ReadFile(extPath), extBytes);
    EXPECT_EQ(m4test::ReadFile(mainPath), mainBytes);
    for (const auto& record : list) EXPECT_NE(record.rec_id, split->strRecId + "_01");
  }
}

// A cancel is seen within a second while a FIFO named like a recording
// file sits in the first hour of the first camera; the FIFO is untouched.
TEST_F(StoreHygieneTest, ACancelIsSeenWithinASecondInAStoreWithAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on this system";
#else
  _struct_store_options o = Options();
  o.nDays = 1;
  Generate(o);
  const std::string fifo = GetRecordPath(Store(), kDay, 1, o.nFirstHour, 0, "FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  CRecoverProcess process;
  Prepare(process, {kDay});
  auto run = std::async(std::launch::async, [&] { return process.DoRecover(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto asked = std::chrono::steady_clock::now();
  process.RequestCancel();
  const bool bEnded = run.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  EXPECT_TRUE(bEnded) << "no end a second after the cancel";
  // A run stuck in opening the FIFO is let go, so that the test ends.
  while (run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

}  // namespace
