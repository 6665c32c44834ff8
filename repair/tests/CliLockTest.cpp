// The single-instance lock of mendora4-cli: one rebuild at a time, whoever
// runs it; the holder named where it can be learned; list beside a rebuild;
// a rebuild that waits for the lock with --wait.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <map>
#include <string>

#include "CliFixture.h"

using namespace m4repairtest;

namespace {

class CliLockTest : public CCliFixture {
 protected:
#ifndef _WIN32
  // "<program> (process <id>)" of this test process, as the refusal names it.
  static std::string ThisHolder() {
    std::string program = m4test::ReadFile("/proc/self/comm");
    while (!program.empty() && program.back() == '\n') program.pop_back();
    return program + " (process " + std::to_string(getpid()) + ")";
  }
#endif
};

}  // namespace

TEST_F(CliLockTest, ARefusedRebuildNamesTheHolderAndListRunsBesideIt) {
  Generate(1, 1, 2, 0, 0);
  plat::CNamedMutex* mutex = HoldLock();
  ASSERT_NE(mutex, nullptr);
  const _struct_cli_result refused = Run({"rebuild"});
  const _struct_cli_result waited = Run({"rebuild", "--wait", "1"});
  const _struct_cli_result list = Run({"list"});
  plat::NamedMutexRelease(mutex);

  EXPECT_EQ(refused.nExit, 3);
  EXPECT_NE(refused.strErr.find("or wait for it with --wait SECONDS"), std::string::npos) << refused.strErr;
  EXPECT_EQ(waited.nExit, 3);
  EXPECT_NE(waited.strErr.find("(waited 1 s)"), std::string::npos) << waited.strErr;
#ifndef _WIN32
  // Windows: a mutex does not name its owner; the refusal names the mutex only.
  const std::string held =
      "(it holds " + (m_temp / "lock/QuillmarkMendora4Mutex.lock") + ", held by " + ThisHolder() + ")";
  EXPECT_NE(refused.strErr.find(held), std::string::npos) << refused.strErr;
  EXPECT_NE(waited.strErr.find(held), std::string::npos) << waited.strErr;
#endif
  EXPECT_EQ(Setting("RepairDate"), "<none>");
  // list only reads: the held lock does not keep it out.
  EXPECT_EQ(list.nExit, 0) << list.strErr;
  EXPECT_NE(list.strOut.find("2017/01/17"), std::string::npos) << list.strOut;
}

TEST_F(CliLockTest, ARebuildWithWaitRunsOnceTheHolderHasEnded) {
  Generate(1, 1, 2, 0, 0);
  plat::CNamedMutex* mutex = HoldLock();
  ASSERT_NE(mutex, nullptr);
  ASSERT_TRUE(Start({"rebuild", "--wait", "600"}));
  // Released once the rebuild says it waits: the rebuild goes on.
  const bool bWaiting = WaitForText(ErrFile(), "waiting up to 600 s", 120000);
  plat::NamedMutexRelease(mutex);
  const _struct_cli_result r = Finish();
  EXPECT_TRUE(bWaiting) << r.strErr;
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, 20170117), "Done") << r.strOut;

  EXPECT_EQ(Run({"rebuild", "--wait", "-1"}).nExit, 2);
  EXPECT_EQ(Run({"rebuild", "--wait", "x"}).nExit, 2);
}
