// The JSON Lines of mendora4-cli --json as tests read them: parsed into
// events, and checked against the events' JSON Schema by python3-jsonschema
// (repair/tests/check-events.py) where the tests run on Linux.
#pragma once

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "TestProcess.h"
#include "TestSupport.h"

namespace m4repairtest {

using CEvents = std::vector<nlohmann::ordered_json>;

// Every line of out as a JSON object (a line that is none fails the test).
inline CEvents ParseEvents(const std::string& out) {
  CEvents events;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object()) << "not a JSON object: " << line;
    if (event.is_object()) events.push_back(event);
  }
  return events;
}

// The events named name.
inline CEvents EventsNamed(const CEvents& events, const std::string& name) {
  CEvents named;
  for (const auto& event : events) {
    if (event.value("event", "") == name) named.push_back(event);
  }
  return named;
}

// "" when the JSON Lines of file pass the schema's check; else the faults.
// On Windows only the parse, the first and the last event are checked.
inline std::string SchemaFaults(const std::string& file) {
#ifdef _WIN32
  const CEvents events = ParseEvents(m4test::ReadFile(file));
  if (events.empty() || events.front().value("event", "") != "start") return "the first event is not start";
  if (events.back().value("event", "") != "summary") return "the last event is not summary";
  return {};
#else
  m4test::CChildProcess checker;
  const std::string report = file + ".check";
  if (!checker.Start(M4_TEST_PYTHON, {M4_TEST_EVENT_CHECKER, M4_TEST_EVENT_SCHEMA, file},
                     m4test::CurrentEnvironment(), report, report))
    return "python3 cannot be started";
  const int status = checker.Wait(60000);
  if (status == 3) return "python3-jsonschema is not installed (scripts/install-deps.sh)";
  return status == 0 ? std::string() : m4test::ReadFile(report) + " (status " + std::to_string(status) + ")";
#endif
}

}  // namespace m4repairtest
