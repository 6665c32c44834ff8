// The shell facilities. Linux: lock files, window announcements, program
// start and the message text. Windows (at the end): the named mutex, real
// windows found and sent WM_DESTROY, and program start.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "PlatShell.h"
#include "TestSupport.h"

namespace {

// Points one environment variable elsewhere for the life of the object.
class CEnvScope {
 public:
  // The name is kept as a pointer and must outlive the object; the callers pass literals. The old
  // value is copied, because setenv may invalidate what getenv returned. A null value unsets the
  // variable.
  CEnvScope(const char* name, const char* value) : m_szName(name) {
    const char* old = std::getenv(name);
    if (old) m_strOld = old;
    m_bHad = old != nullptr;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Runs on an early return from a failed ASSERT too, so a failing test does not pass its setting
  // on to the next one.
  ~CEnvScope() {
    if (m_bHad) setenv(m_szName, m_strOld.c_str(), 1);
    else unsetenv(m_szName);
  }

 private:
  const char* m_szName;
  std::string m_strOld;
  bool m_bHad = false;
};

TEST(NamedMutex, ExclusiveUntilReleased) {
  m4test::CTempFolder temp;
  CEnvScope lock("M4_LOCK_DIR", temp.Path().c_str());
  plat::CNamedMutex* first = nullptr;
  ASSERT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", first), plat::kMutexOk);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(plat::PathExists(temp / "M4TestMutex.lock"));

  plat::CNamedMutex* second = nullptr;
  // The second attempt comes from the same process, so the lock must exclude a second holder there
  // too, not just other processes.
  EXPECT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", second), plat::kMutexAlreadyExists);
  EXPECT_EQ(second, nullptr);
  plat::CNamedMutex* other = nullptr;
  EXPECT_EQ(plat::NamedMutexCreate("Global\\M4OtherMutex", other), plat::kMutexOk) << "names are independent";
  plat::NamedMutexRelease(other);

  plat::NamedMutexRelease(first);
  ASSERT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", second), plat::kMutexOk);
  plat::NamedMutexRelease(second);
  plat::NamedMutexRelease(nullptr);
}

TEST(NamedMutex, LocalNamesLiveInTheRuntimeFolder) {
  m4test::CTempFolder temp;
  // Unset for this test, so that a value from the caller's environment cannot decide where the
  // file goes.
  CEnvScope lock("M4_LOCK_DIR", nullptr);
  CEnvScope runtime("XDG_RUNTIME_DIR", temp.Path().c_str());
  plat::CNamedMutex* handle = nullptr;
  ASSERT_EQ(plat::NamedMutexCreate("M4LocalMutex", handle), plat::kMutexOk);
  EXPECT_TRUE(plat::PathExists(temp / "M4LocalMutex.lock"));
  plat::NamedMutexRelease(handle);
}

// A symbolic link waiting at the lock's path must not be followed, or the file it names could be
// changed. The error must also differ from kMutexAlreadyExists, which would say that another
// holder has the lock.
TEST(NamedMutex, PlantedLinkAndBadNamesAreRefused) {
  m4test::CTempFolder temp;
  CEnvScope lock("M4_LOCK_DIR", temp.Path().c_str());
  m4test::WriteFile(temp / "victim", "keep");
  std::filesystem::create_symlink(temp / "victim", temp / "M4Planted.lock");
  plat::CNamedMutex* handle = nullptr;
  int err = plat::NamedMutexCreate("Global\\M4Planted", handle);
  EXPECT_NE(err, plat::kMutexOk);
  EXPECT_NE(err, plat::kMutexAlreadyExists);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(m4test::ReadFile(temp / "victim"), "keep");
  // A name with a separator would leave the lock folder, and a bare prefix leaves no name at all.
  EXPECT_NE(plat::NamedMutexCreate("Global\\../escape", handle), plat::kMutexOk);
  EXPECT_NE(plat::NamedMutexCreate("Global\\", handle), plat::kMutexOk);
}

// The order of the members matters: m_temp is built first because m_runtime needs its path, and on
// the way out the variable is restored before the folder object goes.
class SuiteWindowTest : public testing::Test {
 protected:
  SuiteWindowTest() : m_runtime("XDG_RUNTIME_DIR", m_temp.Path().c_str()) {}
  // Where announcements are kept below the runtime folder. The fixture does not create it, so the
  // first test can also look while it is absent.
  std::string Folder() const { return m_temp / "zel4-windows"; }
  m4test::CTempFolder m_temp;
  CEnvScope m_runtime;
};

TEST_F(SuiteWindowTest, FoundByClassAndTitleWhileAnnounced) {
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::nullopt), 0u) << "no folder yet";
  plat::CWindowAnnouncement* window = plat::AnnounceWindow("VQ-TRV40_CORE", "zelcore4");
  ASSERT_NE(window, nullptr);
  // On Linux a window is identified by the id of the process that announced it.
  const auto self = static_cast<plat::WindowId>(getpid());
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::string("zelcore4")), self);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::nullopt), self);
  // Title and class must match as a whole: zel4 does not find zelcore4, nor does VQ-TRV40_COR find
  // VQ-TRV40_CORE.
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::string("zel4")), 0u);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_COR", std::nullopt), 0u);
  EXPECT_FALSE(plat::DestroySuiteWindow(self)) << "a program never ends itself this way";
  plat::WithdrawWindow(window);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::nullopt), 0u);
}

TEST_F(SuiteWindowTest, AnnouncementsOfEndedProcessesDoNotCount) {
  pid_t child = fork();
  // _exit leaves without running the exit handlers or flushing the buffers that the child
  // inherited from the test program.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // Until it is waited for, an ended child keeps its process id as a zombie. Reaping it makes the
  // id in the stale file one of a process that is gone.
  waitpid(child, &status, 0);
  m4test::MakeFolders(Folder());
  m4test::WriteFile(Folder() + "/stale.win",
                    "class=VQ-TRV40_UI\ntitle=zel4\npid=" + std::to_string(child) + "\nstart=1\n");
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u);
  // Our own process id with another start time: a later process that reuses the id.
  m4test::WriteFile(Folder() + "/reused.win",
                    "class=VQ-TRV40_UI\ntitle=zel4\npid=" + std::to_string(getpid()) + "\nstart=1\n");
  // The process is alive here, so only the start time can rule the announcement out.
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u);
  // A file that is not an announcement.
  m4test::WriteFile(Folder() + "/junk.win", "class=VQ-TRV40_UI\n");
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u);
}

// The child announces a window and then waits for a signal, never returning into the test runner.
// The parent finds the window, asks for its end and checks how the child died.
TEST_F(SuiteWindowTest, DestroyEndsTheAnnouncingProcess) {
  pid_t child = fork();
  if (child == 0) {
    plat::AnnounceWindow("VQ-TRV40_UI", "zel4");
    for (;;) pause();  // SIGTERM ends it
  }
  ASSERT_GT(child, 0);
  plat::WindowId window = 0;
  // The child needs time to announce itself, so this polls up to 1000 times with 5 ms between
  // tries, about five seconds, and stops at the first hit.
  for (int i = 0; i < 1000 && window == 0; ++i) {
    window = plat::FindSuiteWindow("VQ-TRV40_UI", std::string("zel4"));
    if (window == 0) plat::SleepMilliseconds(5);
  }
  EXPECT_EQ(window, static_cast<plat::WindowId>(child));
  EXPECT_TRUE(plat::DestroySuiteWindow(window));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Ended by the signal and not by an exit of its own, which shows that the request was delivered
  // as SIGTERM.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u) << "its announcement stays but counts no more";
}

// A program that cannot be started must be reported by the call itself. The script writes its
// argument count to a file beside it, which shows both that it ran and what it was given.
TEST(StartProgram, StartsOrReportsTheError) {
  EXPECT_NE(plat::StartProgram("/no/such/program"), 0);
  m4test::CTempFolder temp;
  std::string script = temp / "marker.sh";
  m4test::WriteFile(script, "#!/bin/sh\necho \"$#\" > \"$0.out\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_EQ(plat::StartProgram(script), 0);
  int status = 0;
  // The started program is a child of this process; waiting for it makes sure that the output is
  // complete before it is read.
  wait(&status);
  EXPECT_EQ(m4test::ReadFile(script + ".out"), "0\n") << "no arguments";
}

TEST(MessageBox, TextOnStandardErrorOrTheToolkit) {
  testing::internal::CaptureStderr();
  plat::ShowMessageBox(u"Start it from Orvanta Ver.4.", u"Mendora4");
  plat::ShowMessageBox(u"\u65e5\u4ed8", u"");
  // The caption goes before the text with a colon, and an empty caption leaves out the colon too.
  // The text is written as UTF-8.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mendora4: Start it from Orvanta Ver.4.\n\xe6\x97\xa5\xe4\xbb\x98\n");
  std::u16string seen;
  plat::SetMessageBoxHandler([&](const std::u16string& text, const std::u16string& caption) { seen = caption + u"|" + text; });
  plat::ShowMessageBox(u"text", u"caption");
  // The handler refers to the local variable seen, so it must be removed before the test returns.
  plat::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(seen, u"caption|text");
}

}  // namespace

#else  // _WIN32

#include <string>

#include "PlatShell.h"
#include "TestSupport.h"
#include "TestWinHeaders.h"

namespace {

TEST(NamedMutex, GlobalNamesExclusiveUntilReleased) {
  EXPECT_TRUE(plat::SystemHasGlobalNamespace()) << "every Windows from 2000 on";
  plat::CNamedMutex* first = nullptr;
  ASSERT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", first), plat::kMutexOk);
  ASSERT_NE(first, nullptr);
  HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\M4TestMutex");
  EXPECT_NE(seen, nullptr) << "a mutex of the global namespace";
  // A Windows mutex lives as long as any handle to it is open. Left open, this one would make the
  // creation after the release report kMutexAlreadyExists.
  if (seen) CloseHandle(seen);

  plat::CNamedMutex* second = nullptr;
  EXPECT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", second), plat::kMutexAlreadyExists);
  EXPECT_EQ(second, nullptr);
  plat::CNamedMutex* other = nullptr;
  EXPECT_EQ(plat::NamedMutexCreate("M4TestMutex", other), plat::kMutexOk) << "the session's namespace is another";
  plat::NamedMutexRelease(other);

  plat::NamedMutexRelease(first);
  ASSERT_EQ(plat::NamedMutexCreate("Global\\M4TestMutex", second), plat::kMutexOk);
  plat::NamedMutexRelease(second);
  plat::NamedMutexRelease(nullptr);
}

// Global because a window procedure is a plain function and can carry no state of the test.
int g_nDestroyed = 0;

LRESULT CALLBACK CountDestroy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) ++g_nDestroyed;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(SuiteWindow, FoundByClassAndTitleAndSentWmDestroy) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CountDestroy;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VQ-TRV40_CORE";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND hwnd = CreateWindowA("VQ-TRV40_CORE", "zelcore4", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            wc.hInstance, nullptr);
  if (!hwnd) {
    UnregisterClassA("VQ-TRV40_CORE", wc.hInstance);
    GTEST_SKIP() << "this system cannot create windows (no display driver)";
  }
  // On Windows the id is the value of the window handle itself.
  const auto id = static_cast<plat::WindowId>(reinterpret_cast<uintptr_t>(hwnd));
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::string("zelcore4")), id);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::nullopt), id);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::string("zel4")), 0u);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_UI", std::nullopt), 0u);
  // Reset so that only messages caused by the call below are counted.
  g_nDestroyed = 0;
  EXPECT_TRUE(plat::DestroySuiteWindow(id));
  EXPECT_EQ(g_nDestroyed, 1) << "handled before the call returns";
  EXPECT_TRUE(IsWindow(hwnd)) << "WM_DESTROY alone leaves the window to its program";
  EXPECT_FALSE(plat::DestroySuiteWindow(0));
  // This really destroys the window and has to come first, as a class cannot be unregistered while
  // a window of it exists.
  DestroyWindow(hwnd);
  UnregisterClassA("VQ-TRV40_CORE", wc.hInstance);
  EXPECT_EQ(plat::FindSuiteWindow("VQ-TRV40_CORE", std::nullopt), 0u);
}

TEST(StartProgram, ReportsTheError) {
  m4test::CTempFolder temp;
  // The result is the Windows error code itself, not just some value other than zero.
  EXPECT_EQ(plat::StartProgram(temp / "no-such-program.exe"), ERROR_FILE_NOT_FOUND);
}

}  // namespace

#endif  // _WIN32
