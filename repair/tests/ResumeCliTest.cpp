// rebuild --resume: a rebuild killed mid-way and resumed ends as an
// undisturbed rebuild does, without redoing the days it had done; a journal
// that cannot be trusted is refused and kept, and nothing is done.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "CliFixture.h"
#include "EventsCheck.h"
#include "RunJournal.h"

using namespace m4repairtest;

namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "mendora4-cli-rebuild.journal";

class ResumeCliTest : public CCliFixture {
 protected:
  std::string JournalPath() const { return m_strProg + "/logs/recover/" + kJournal; }
  // Every index and recording file below folder (by its path below it): the
  // index's rows, a recording file's size.
  static std::map<std::string, std::string> StoreState(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string below = fs::relative(entry.path(), folder).generic_string();
      state[below] = entry.path().extension() == ".db" ? DumpDb(entry.path().string())
                                                        : std::to_string(entry.file_size());
    }
    return state;
  }
};

std::set<std::string> DaysOf(const nlohmann::ordered_json& list) {
  std::set<std::string> days;
  for (const auto& day : list) days.insert(day.get<std::string>());
  return days;
}

}  // namespace

TEST_F(ResumeCliTest, AKilledRunResumedEndsAsAnUndisturbedRunWithoutRedoingItsDoneDays) {
  Generate(4, 6, 30, 0.05, 0.1);
  const std::string undisturbed = m_temp / "undisturbed";
  fs::copy(Store(), undisturbed, fs::copy_options::recursive);
  _struct_cli_result r = Run({"rebuild", "--folder", undisturbed});
  ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_FALSE(fs::exists(JournalPath())) << "a run that ended by itself leaves no journal";

  // Killed (no handler runs) once the first day has ended.
  ASSERT_TRUE(Start({"rebuild", "--folder", Store(), "--json"}));
  ASSERT_TRUE(WaitForText(OutFile(), "\"event\":\"day\"", 60000));
  m_pChild->Kill();
  r = Finish();
  ASSERT_EQ(r.strOut.find("\"event\":\"summary\""), std::string::npos) << "the run ended before the kill";
  ASSERT_TRUE(fs::exists(JournalPath()));
  const std::string day1Db = DayDb(kDay1);
  const auto day1Time = fs::last_write_time(day1Db);

  // A run without --resume names it (a dry run changes nothing, the journal neither).
  r = Run({"rebuild", "--folder", Store(), "--dry-run", "--day", std::to_string(kDay1)});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("\"mendora4-cli rebuild --resume\" goes on with the days it had not done"),
            std::string::npos)
      << r.strErr;
  ASSERT_TRUE(fs::exists(JournalPath()));

  r = Run({"rebuild", "--resume", "--json"});
  ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  const CEvents events = ParseEvents(r.strOut);
  ASSERT_FALSE(events.empty());
  const std::set<std::string> skipped = DaysOf(events.front()["skipped_days"]);
  EXPECT_TRUE(skipped.count(std::to_string(kDay1))) << events.front().dump();
  EXPECT_NE(r.strErr.find("skipping the " + std::to_string(skipped.size()) + " day(s) it had done: 2017/01/17"),
            std::string::npos)
      << r.strErr;
  std::set<std::string> rebuilt;
  for (const auto& event : EventsNamed(events, "day")) rebuilt.insert(event["day"].get<std::string>());
  EXPECT_EQ(rebuilt.size() + skipped.size(), 4u);
  for (const std::string& day : skipped) EXPECT_FALSE(rebuilt.count(day)) << day << " was redone";
  // Progress counts what was left.
  EXPECT_EQ(EventsNamed(events, "progress").back()["days_total"], 4 - static_cast<int>(skipped.size()));
  EXPECT_EQ(fs::last_write_time(day1Db), day1Time) << "the day done before the kill was redone";
  EXPECT_FALSE(fs::exists(JournalPath()));
  EXPECT_TRUE(StoreState(Store()) == StoreState(undisturbed));
}

// The journal is refused, with its file and the store as they were, when it
// is damaged, changed by hand or of another save folder.
TEST_F(ResumeCliTest, AJournalThatCannotBeTrustedIsRefusedAndKept) {
  Generate(2, 2, 3, 0.2, 0.2);
  _struct_cli_result r = Run({"rebuild", "--resume", "--folder", Store()});
  EXPECT_EQ(r.nExit, 2) << r.strErr;
  EXPECT_NE(r.strErr.find("there is no journal of a stopped rebuild"), std::string::npos) << r.strErr;

  m4cli::_struct_run_journal journal;
  journal.strFolder = Store();
  journal.arDays = {kDay1, kDay2};
  journal.arDone = {kDay1};
  journal.strStarted = "2017-01-20 03:00:00";
  const std::string text = m4cli::JournalText(journal);
  m4cli::_struct_run_journal other = journal;
  other.strFolder = m_temp / "other";
  std::string edited = text;
  edited.replace(edited.find("\"done\":[\"20170117\"]"), 19, "\"done\":[\"20170118\"]");
  const struct {
    const char* name;
    std::string text;
    std::string why;
  } kCases[] = {
      {"cut short", text.substr(0, text.size() / 2), "cut short or damaged"},
      {"changed by hand", edited, "its checksum does not match"},
      {"of another folder", m4cli::JournalText(other), "it is of the save folder " + other.strFolder + ", not of"},
      {"no journal at all", "[1, 2, 3]\n", "it is no journal of this program"},
  };
  const auto before = StoreState(Store());
  fs::create_directories(fs::path(JournalPath()).parent_path());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    m4test::WriteFile(JournalPath(), c.text);
    r = Run({"rebuild", "--resume", "--folder", Store()});
    EXPECT_EQ(r.nExit, 2) << r.strOut << r.strErr;
    EXPECT_NE(r.strErr.find(c.why), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("Nothing was done and the journal is kept"), std::string::npos) << r.strErr;
    EXPECT_EQ(m4test::ReadFile(JournalPath()), c.text);
    EXPECT_TRUE(StoreState(Store()) == before);
  }
  // The journal as this program writes it is taken.
  m4test::WriteFile(JournalPath(), text);
  r = Run({"rebuild", "--resume", "--folder", Store()});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay2), "Done");
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "");
}
