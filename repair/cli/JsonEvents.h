// Output for scripts: JSON Lines on standard output, one event per line,
// each line a whole JSON object flushed as it is written (a reader sees every
// event the moment it happens). The events and their fields are described
// by the JSON Schema packaging/mendora4-cli-events.schema.json:
//   start     what runs: command, folder, days, options, user, version, log
//   progress  day n of m, files done of the total, rate, elapsed, time left
//   file      a recording file changed (rebuild: action, reason, where it
//             went) or out of step (verify: drift, sizes)
//   day       how a day ended (rebuild), or how it stands (verify, list)
//   summary   last: the exit status and the run's counts
// Texts are written as JSON strings by the JSON library, never by hand; a
// path that is not text of the system's code page (on Linux: not UTF-8) is
// written with its undecodable bytes replaced and, beside it, exactly as
// hexadecimal bytes ("path_hex", "to_hex").
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace m4cli {

using CJson = nlohmann::ordered_json;

class CJsonLines {
 public:
  // Writes to out (standard output) while enabled; otherwise writes nothing.
  explicit CJsonLines(std::FILE* out, bool bEnabled) : m_pOut(out), m_bEnabled(bEnabled) {}
  bool IsEnabled() const { return m_bEnabled; }
  // One event as one line, flushed. Any thread.
  void Write(const CJson& event);

 private:
  std::FILE* m_pOut;
  bool m_bEnabled;
  std::mutex m_mtx;
};

// Where --json writes: the standard output as it was when the program
// started. The first call turns the program's standard output to its
// standard error, where the human text then goes.
std::FILE* MachineOutput();
// An event object {"event": name}.
CJson Event(const char* name);
// Sets object[key] to path as UTF-8 text; where path is no text of the
// system's code page, also object[key + "_hex"] to its bytes in hexadecimal.
void PutPath(CJson& object, const std::string& key, const std::string& path);
// bytes as lower-case hexadecimal digits, two per byte.
std::string Hex(const std::string& bytes);
// A day number as its eight digits, "20170117".
std::string DayText(int day);
// Seconds with millisecond precision.
double Seconds(long long milliseconds);

}  // namespace m4cli
