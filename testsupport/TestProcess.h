// Child processes of tests: a program run with its own arguments and
// environment, its standard error in a file, waited for with a time limit.
//
// Linux: posix_spawn and waitpid. Windows: CreateProcess with a UTF-16
// environment block; while a test waits for a child, every message box the
// child shows is read ("caption: text", the line a program without a display
// writes to standard error on Linux) and closed with its OK button.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace m4test {

class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();  // a child still running is killed
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts program with args and exactly the variables of env; standard error
  // is appended to stderrFile; standard output goes to stdoutFile (replaced)
  // when one is named, else to this process's. False when the program could
  // not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& stderrFile,
             const std::string& stdoutFile = {});
  // The exit status, waiting at most timeoutMs; -1 when the child still runs
  // (it is then killed) or did not end normally.
  int Wait(int timeoutMs = 30000);
  // True while the child runs.
  bool Running();
  // Ends the child at once and waits for it.
  void Kill();
  // The system's process id (0 before Start).
  std::uint64_t Id() const { return m_nId; }
  // "caption: text\n" of every message box the child showed while waited for
  // (Windows; always empty on Linux).
  const std::string& MessageBoxes() const { return m_strMessageBoxes; }

 private:
  void CloseMessageBoxes();

  std::uint64_t m_nId = 0;
  void* m_hProcess = nullptr;  // Windows: the process handle
  bool m_bEnded = false;
  int m_nExitCode = -1;
  std::string m_strMessageBoxes;
};

// The environment of this process as name → value.
std::map<std::string, std::string> CurrentEnvironment();

// Sets or removes one variable of this process (the C runtime's view and the
// system's).
void SetEnvironmentValue(const std::string& name, const std::string& value);
void UnsetEnvironmentValue(const std::string& name);

}  // namespace m4test
