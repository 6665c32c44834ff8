// Helpers of the start-up tests: environment scopes, log lines, the real
// programs run as child processes in a temporary folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace m4apptest {

// Sets environment variables for the life of the object, restoring them after.
class CScopedEnv {
 public:
  CScopedEnv() = default;
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;
  ~CScopedEnv() {
    for (auto it = m_arSaved.rbegin(); it != m_arSaved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    m_arSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_arSaved;
};

// "TYPE message" of every line of the program folder's log files, in order.
inline std::vector<std::string> ReadLogMessages(const std::string& programFolder) {
  std::vector<std::string> lines;
  std::string folder = programFolder + "logs/recover";
  for (const std::string& name : m4test::SortedNames(folder)) {
    std::string text = m4test::ReadFile(folder + "/" + name);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 2;
      // stamp,TYPE,thread,source(line),message
      size_t c1 = line.find(',');
      size_t c2 = line.find(',', c1 + 1);
      size_t c3 = line.find(',', c2 + 1);
      size_t c4 = line.find(',', c3 + 1);
      if (c4 == std::string::npos) continue;
      lines.push_back(line.substr(c1 + 1, c2 - c1 - 1) + " " + line.substr(c4 + 1));
    }
  }
  return lines;
}

// Copies a built file, keeping its permissions.
inline void CopyBuilt(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A child process with its own arguments and environment; standard error
// goes to a file.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& stderrFile) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status of a child, waiting at most timeoutMs; -1 when it still
// runs (it is then killed) or did not exit normally.
inline int WaitExit(pid_t pid, int timeoutMs = 30000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until file holds text; false after timeoutMs.
inline bool WaitForText(const std::string& file, const std::string& text, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m4test::ReadFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True while the child pid runs (not ended, not a zombie); reaps it when it has ended.
inline bool ChildRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// The recorder stand-ins, started from copies named after their roles in
// folder; every one still running is killed at the end.
class CStandins {
 public:
  CStandins(std::string folder, std::map<std::string, std::string> env)
      : m_strFolder(std::move(folder)), m_mapEnv(std::move(env)) {}
  CStandins(const CStandins&) = delete;
  CStandins& operator=(const CStandins&) = delete;
  ~CStandins() {
    for (auto& [name, pid] : m_mapPids) {
      if (ChildRunning(pid)) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
      }
    }
  }
  // Starts the stand-in of role name and waits for its window. False on failure.
  bool Start(const std::string& name) {
    std::string program = m_strFolder + name;
    CopyBuilt(M4_TEST_STANDIN, program);
    pid_t pid = Spawn(program, {}, m_mapEnv, m_strFolder + name + ".stderr");
    if (pid <= 0) return false;
    m_mapPids[name] = pid;
    return WaitForText(Record(name), "ready " + name);
  }
  std::string Record(const std::string& name) const { return m_strFolder + name + ".record"; }
  std::string RecordText(const std::string& name) const { return m4test::ReadFile(Record(name)); }
  bool Running(const std::string& name) { return ChildRunning(m_mapPids.at(name)); }
  // Waits for the stand-in to end; true when it ended within the time.
  bool Ended(const std::string& name) { return WaitExit(m_mapPids.at(name), 10000) == 0; }

 private:
  std::string m_strFolder;
  std::map<std::string, std::string> m_mapEnv;
  std::map<std::string, pid_t> m_mapPids;
};

// The environment of the programs run by a test: every per-user folder in root.
inline std::map<std::string, std::string> ChildEnvironment(const std::string& root) {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  env["HOME"] = root + "/home";
  env["XDG_RUNTIME_DIR"] = root + "/run";
  env["XDG_CONFIG_HOME"] = root + "/config";
  env["M4_LOCK_DIR"] = root + "/lock";
  env["LC_ALL"] = "C";
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  m4test::MakeFolders(root + "/home");
  m4test::MakeFolders(root + "/run");
  m4test::MakeFolders(root + "/lock");
  m4test::MakeFolders(root + "/config/Quillmark");
  return env;
}

}  // namespace m4apptest
