// The sleep inhibitor of a repair run, against a logind of the test's own on
// a private message bus (dbus-daemon), and where no logind answers.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PlatShell.h"

namespace {

// DBUS_SYSTEM_BUS_ADDRESS for the life of the object.
class CSystemBusAddress {
 public:
  explicit CSystemBusAddress(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) m_strOld = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~CSystemBusAddress() {
    if (m_strOld) setenv("DBUS_SYSTEM_BUS_ADDRESS", m_strOld->c_str(), 1);
    else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> m_strOld;
};

// A private bus: a dbus-daemon of the test, ended with the object.
class CPrivateBus {
 public:
  CPrivateBus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) m_strAddress = line;
    if (std::fgets(line, sizeof line, out)) m_nPid = std::atoi(line);
    pclose(out);
    while (!m_strAddress.empty() && (m_strAddress.back() == '\n' || m_strAddress.back() == '\r'))
      m_strAddress.pop_back();
  }
  ~CPrivateBus() {
    if (m_nPid > 0) kill(m_nPid, SIGTERM);
  }
  const std::string& Address() const { return m_strAddress; }

 private:
  std::string m_strAddress;
  pid_t m_nPid = 0;
};

// org.freedesktop.login1.Manager.Inhibit on the private bus: each call is
// recorded and answered with the writing end of a pipe, whose reading end
// tells when every copy of the inhibitor's descriptor has been closed.
class CFakeLogind {
 public:
  explicit CFakeLogind(const std::string& address) {
    if (sd_bus_new(&m_pBus) < 0 || sd_bus_set_address(m_pBus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(m_pBus, 1) < 0 || sd_bus_negotiate_fds(m_pBus, 1) < 0 || sd_bus_start(m_pBus) < 0)
      return;
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &CFakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    if (sd_bus_add_object_vtable(m_pBus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 kVtable, this) < 0 ||
        sd_bus_request_name(m_pBus, "org.freedesktop.login1", 0) < 0)
      return;
    m_bReady = true;
    m_thread = std::thread([this] {
      while (!m_bStop) {
        if (sd_bus_process(m_pBus, nullptr) > 0) continue;
        sd_bus_wait(m_pBus, 50000);
      }
    });
  }
  ~CFakeLogind() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_arReader) close(fd);
    sd_bus_flush_close_unref(m_pBus);
  }
  bool Ready() const { return m_bReady; }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arCall;
  }
  // True once the descriptor of call index has been closed by every holder.
  bool Released(size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    pollfd pfd{m_arReader.at(index), POLLIN, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLIN)) != 0;
  }

 private:
  static int OnInhibit(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* self = static_cast<CFakeLogind*>(userdata);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    if (r < 0) return r;
    int ends[2];
    if (pipe(ends) != 0) return -errno;
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_arCall.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
      self->m_arReader.push_back(ends[0]);
    }
    r = sd_bus_reply_method_return(call, "h", ends[1]);
    close(ends[1]);  // the reply carries its own copy
    return r;
  }

  sd_bus* m_pBus = nullptr;
  bool m_bReady = false;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_arCall;
  std::vector<int> m_arReader;
};

TEST(SleepInhibitor, LogindHoldsItUntilTheObjectGoes) {
  CPrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  CFakeLogind logind(bus.Address());
  ASSERT_TRUE(logind.Ready());
  CSystemBusAddress address(bus.Address());
  {
    plat::CSleepInhibitor inhibitor("Rebuilding the recording index");
    EXPECT_TRUE(inhibitor.IsHeld());
    ASSERT_EQ(logind.Calls(), std::vector<std::string>{"sleep|Mendora4|Rebuilding the recording index|block"});
    EXPECT_FALSE(logind.Released(0)) << "held while the object lives";
  }
  bool released = false;
  for (int i = 0; i < 200 && !released; ++i) {
    released = logind.Released(0);
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(released) << "released with the object";
}

TEST(SleepInhibitor, NothingIsHeldWhereNoLogindAnswers) {
  CPrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  // A bus without logind, and no bus at all.
  for (const std::string& where : {bus.Address(), std::string("unix:path=/nonexistent/m4-no-bus")}) {
    SCOPED_TRACE(where);
    CSystemBusAddress address(where);
    plat::CSleepInhibitor inhibitor("Rebuilding the recording index");
    EXPECT_FALSE(inhibitor.IsHeld());
  }
}

}  // namespace
#endif
