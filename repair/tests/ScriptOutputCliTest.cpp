// Output for scripts and cron: a quiet rebuild keeps only its result, and
// list --json names every day as the events' schema describes.
#include <string>

#include "CliFixture.h"
#include "EventsCheck.h"

using namespace m4repairtest;

namespace {

class ScriptOutputCliTest : public CCliFixture {};

}  // namespace

// A nonzero share of damaged and split files gives the rebuild real repair work, so the missing
// progress lines are not just the result of an idle run.
TEST_F(ScriptOutputCliTest, AQuietRebuildKeepsTheSummaryTheElapsedTimeAndTheLogOnly) {
  Generate(2, 2, 3, 0.2, 0.2);
  _struct_cli_result r = Run({"rebuild", "-q"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strOut.find("rebuilding "), std::string::npos) << r.strOut;
  EXPECT_EQ(r.strOut.find(" files/s "), std::string::npos) << "no progress\n" << r.strOut;
  // rfind from position 0 can match only at the very start, so even one character printed before
  // the summary fails here.
  EXPECT_EQ(r.strOut.rfind("\nsummary\n", 0), 0u) << "the summary first\n" << r.strOut;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
  EXPECT_NE(r.strOut.find("\nelapsed "), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("\nlog: "), std::string::npos) << r.strOut;
  EXPECT_EQ(r.strErr, "");
}

TEST_F(ScriptOutputCliTest, ListJsonNamesEveryDayAsTheSchemaSays) {
  Generate(2, 2, 3, 0, 0);
  ASSERT_EQ(Run({"rebuild", "--day", std::to_string(kDay1)}).nExit, 0);
  // Removing a file that does not exist is no error, so this holds whether or not the day had an
  // index.
  std::filesystem::remove(DayDb(kDay2));
  // RepairDate naming the second day is what makes list report unfinished_repair for it and not
  // for the first.
  ASSERT_TRUE(plat::WriteProfileString("MAIN", "RepairDate", std::to_string(kDay2), Config()));
  _struct_cli_result r = Run({"list", "--json"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  const CEvents listed = EventsNamed(ParseEvents(r.strOut), "listed");
  // Asserted, not expected, because the lines below index both entries, in ascending day order.
  ASSERT_EQ(listed.size(), 2u) << r.strOut;
  EXPECT_EQ(listed[0]["day"], std::to_string(kDay1));
  EXPECT_EQ(listed[0]["live"], true);
  EXPECT_EQ(listed[0]["cnt_rows"], Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb"));
  EXPECT_EQ(listed[0]["unfinished_repair"], false);
  EXPECT_EQ(listed[1]["live"], false);
  // Without an index the count is null, not 0, which keeps a missing index apart from an empty
  // one.
  EXPECT_TRUE(listed[1]["cnt_rows"].is_null());
  EXPECT_EQ(listed[1]["unfinished_repair"], true);
  // The table went to standard error.
  EXPECT_NE(r.strErr.find("2017/01/17  yes"), std::string::npos) << r.strErr;
}
