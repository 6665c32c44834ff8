// The repair driver in-process on generated stores with what a hostile
// world puts there: a FIFO named like a recording file the walk passes
// before a cancel, and a main file that another program holds while its extended
// file waits to be joined.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay = 20170117;
// A run still going after this long is stuck (no bound of its speed).
constexpr int kStuckSeconds = 60;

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

// A FIFO named like a recording file in the first hour of the first camera
// neither holds up the walk nor is touched: the run walks past it, and a
// cancel asked once that camera's files are behind it is seen at once (no
// further cancel point is passed).
TEST_F(StoreHygieneTest, ARunWalksPastAFifoAndSeesACancelAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on this system";
#else
  _struct_store_options o = Options();
  o.nDays = 1;
  Generate(o);
  constexpr int kCamera = 1;
  const std::string fifo = GetRecordPath(Store(), kDay, kCamera, o.nFirstHour, 0, "FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  CRecoverProcess process(plat::SystemFileSystem());
  Prepare(process, {kDay});
  // The cancel is asked on the run's own thread, right before it checks for
  // one with the rows of the FIFO's camera; every cancel point after that
  // is counted.
  std::atomic<bool> bAsked{false};
  std::atomic<int> nPointsAfter{0};
  process.m_fnCancelPointHook = [&](ECancelPoint point, int camera) {
    if (bAsked) {
      ++nPointsAfter;
    } else if (point == ECancelPoint::BeforeInsert && camera == kCamera) {
      bAsked = true;
      process.RequestCancel();
    }
  };
  auto run = std::async(std::launch::async, [&] { return process.DoRecover(); });
  // A run stuck in opening the FIFO is let go (the FIFO given a writer)
  // after a minute, so that the test ends; any run that ends unaided never
  // waits for this.
  const bool bEnded = run.wait_for(std::chrono::seconds(kStuckSeconds)) == std::future_status::ready;
  EXPECT_TRUE(bEnded) << "the run is stuck at the FIFO";
  while (run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(bAsked) << "the run never passed the FIFO's camera";
  EXPECT_EQ(nPointsAfter, 0) << "cancel points passed after the cancel";
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

}  // namespace
