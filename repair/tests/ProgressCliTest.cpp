// The progress of a whole rebuild: day n of m and files done of the total,
// as timestamped lines where the output is no terminal and as "progress"
// events with --json; never backwards, 100 % once, at the end; each day's
// event written as the day ends; the summary's elapsed time.
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "EventsCheck.h"

using namespace m4repairtest;

namespace {

class ProgressCliTest : public CCliFixture {};

// The percents of the progress lines of text ("YYYY-MM-DD hh:mm:ss  day n/m ...  P %").
std::vector<int> LinePercents(const std::string& text) {
  static const std::regex kLine(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  day \d+/\d+ \S+  (\d+)/(\d+) files  +(\d+) %)");
  std::vector<int> percents;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kLine); it != std::sregex_iterator(); ++it) {
    percents.push_back(std::stoi((*it)[4]));
    EXPECT_LE(std::stoll((*it)[2]), std::stoll((*it)[3])) << it->str();
  }
  return percents;
}

// True when values never go down.
template <typename T>
bool NeverBackwards(const std::vector<T>& values) {
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] < values[i - 1]) return false;
  }
  return true;
}

}  // namespace

TEST_F(ProgressCliTest, NeverGoesBackwardsAndReachesAHundredPercentOnceAtTheEnd) {
  Generate(3, 4, 5, 0.1, 0.1);

  _struct_cli_result r = Run({"rebuild", "--json"});
  ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  const CEvents events = ParseEvents(r.strOut);
  ASSERT_FALSE(events.empty());
  const CEvents progress = EventsNamed(events, "progress");
  ASSERT_GE(progress.size(), 2u) << r.strOut;
  std::vector<int> percents, daysDone;
  std::vector<long long> filesDone;
  for (const auto& event : progress) {
    percents.push_back(event["percent"]);
    daysDone.push_back(event["days_done"]);
    filesDone.push_back(event["files_done"]);
    EXPECT_LE(event["files_done"], event["files_total"]) << event.dump();
    EXPECT_EQ(event["days_total"], 3) << event.dump();
  }
  EXPECT_TRUE(NeverBackwards(percents)) << r.strOut;
  EXPECT_TRUE(NeverBackwards(daysDone)) << r.strOut;
  EXPECT_TRUE(NeverBackwards(filesDone)) << r.strOut;
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1) << r.strOut;
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(progress.back()["days_done"], 3);
  EXPECT_EQ(progress.back()["files_done"], progress.back()["files_total"]);
  // The total is the days' listings, told at the start.
  EXPECT_GT(events.front()["files_total"], 0) << events.front().dump();
  EXPECT_EQ(events.front()["files_total"], progress.front()["files_total"]);
  // Each day's event was written as the day ended: before the run's last progress.
  size_t lastProgress = 0, dayEvents = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]["event"] == "progress") lastProgress = i;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]["event"] != "day") continue;
    ++dayEvents;
    EXPECT_LT(i, lastProgress) << events[i].dump();
  }
  EXPECT_EQ(dayEvents, 3u);
  // The human text went to standard error, piped: timestamped lines.
  const std::vector<int> linePercents = LinePercents(r.strErr);
  ASSERT_FALSE(linePercents.empty()) << r.strErr;
  EXPECT_TRUE(NeverBackwards(linePercents)) << r.strErr;
  EXPECT_EQ(std::count(linePercents.begin(), linePercents.end(), 100), 1) << r.strErr;
  EXPECT_EQ(linePercents.back(), 100);

  // Without --json the same lines on standard output, and the summary's elapsed time.
  r = Run({"rebuild"});
  ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  const std::vector<int> plainPercents = LinePercents(r.strOut);
  ASSERT_FALSE(plainPercents.empty()) << r.strOut;
  EXPECT_EQ(std::count(plainPercents.begin(), plainPercents.end(), 100), 1) << r.strOut;
  EXPECT_EQ(plainPercents.back(), 100);
  EXPECT_TRUE(std::regex_search(r.strOut, std::regex(R"(\ntotal .*\nelapsed \d+:\d\d:\d\d\n)"))) << r.strOut;
}
