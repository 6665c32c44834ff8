/*
 * Checks the digit helpers by table and the log writer by its effects on disk. The writer tests
 * set up a sandbox, which stands in for the program folder, clock, zone and registry, then
 * construct a writer, log through it and read the day file back; the format tests call FormatLine
 * and touch no file. The sandbox has to exist before the writer, and settings such as the log
 * level or the settings file are put in place before the writer is constructed. Expected names and
 * stamps rest on the sandbox's starting time, 17 January 2017, 09:05:03.045 at +09:00.
 */
#include "LogWriter.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "TestSupport.h"

namespace {

std::string LogFolder(const m4test::CSandbox& box) { return box.ProgramFolder() + "logs/recover/"; }

// An empty result is how the level test recognises that no line was written.
std::string LogText(const m4test::CSandbox& box, const std::string& day = "20170117") {
  return m4test::ReadFile(LogFolder(box) + "recover_log_" + day + ".txt");
}

// Text after the last CR LF is not returned but fails the check: "a\r\nb" leaves start at 3 with a
// size of 4. An empty text passes and gives no lines. The check is an EXPECT because gtest's
// ASSERT macros need a function returning void.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

}  // namespace

// A sign or a space is not a digit, so "-1" gives -1 by being refused, not by being parsed. A
// number too large for int stops at 2147483647.
TEST(DigitHelpers, Table) {
  struct {
    const char* text;
    bool digits;
    int number;
  } cases[] = {{"", true, 0},   {"0", true, 0},     {"00017", true, 17}, {"20170117", true, 20170117},
               {"1a", false, -1}, {" 1", false, -1}, {"-1", false, -1},  {"old", false, -1},
               {"99999999999", true, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDigitString(c.text), c.digits);
    EXPECT_EQ(ToNumber(c.text), c.number);
  }
}

TEST(LogLine, EveryFieldInOrder) {
  m4test::CSandbox box;
  CLogWriter log;
  // Must stay directly above the WRITE_LOG call, whose line number it predicts.
  const int line = __LINE__ + 1;
  WRITE_LOG(log, LOG_ERR, -1, "{3100}CreateCntTable() [err:%d][date:%d]", 1, 20170117);
  std::vector<std::string> lines = Lines(LogText(box));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  // The "()" inside the message holds no digits, so only the source line number can match the
  // bracketed group.
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(Jan/17/2017 09:05:03\.045\+09:00,ERR,0x([0-9A-F]+),(.*)\((\d+)\),(.*))")))
      << lines[0];
  EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), plat::GetThreadIdValue());
#ifdef _WIN32
  EXPECT_EQ(m[2].str(), ".\\log\\tests\\LogWriterTest.cpp");
#else
  EXPECT_EQ(m[2].str(), "./log/tests/LogWriterTest.cpp");
#endif
  EXPECT_EQ(std::stoi(m[3].str()), line);
  EXPECT_EQ(m[4].str(), "{3100}CreateCntTable() [err:1][date:20170117]");
}

TEST(LogLine, ZoneOffsetsTypeTagsAndCameraTags) {
  m4test::CSandbox box;
  CLogWriter log;
  struct {
    // Counted positive to the west, so the printed sign is the opposite: 18000 gives "-05:00" and
    // -19800 gives "+05:30".
    int secondsWest;
    const char* text;
  } zones[] = {{5 * 3600, "-05:00"}, {0, "+00:00"}, {-(5 * 3600 + 1800), "+05:30"}, {-9 * 3600, "+09:00"},
               {3 * 3600 + 1800, "-03:30"}};
  for (const auto& z : zones) {
    box.SetZone(z.secondsWest);
    // The stamp "Jan/17/2017 09:05:03.045" takes 24 characters, so the zone and its comma fill 24
    // to 30 and the type tag starts at 31.
    EXPECT_EQ(log.FormatLine("./x.cpp", 1, LOG_INF, -1, -1, "m", true).substr(24, 7), std::string(z.text) + ",")
        << z.secondsWest;
  }
  box.SetZone(0);
  // Indexed by type; 0 and 6 lie just outside the enum and must give "---".
  const char* tags[] = {"---", "INF", "WRN", "ERR", "MNT", "DBG", "---"};
  for (int type = 0; type <= 6; ++type)
    EXPECT_EQ(log.FormatLine("./x.cpp", 1, type, -1, -1, "m", true).substr(31, 4), std::string(tags[type]) + ",");

  // Camera 0 is a real camera and gets its tag. The timer tag appears only along with a camera
  // tag, and a message that is not ok gets neither.
  struct {
    int camera, timer;
    bool ok;
    const char* tail;
  } tagCases[] = {{3, -1, true, "msg[CAMERA_00003]"},
                  {3, 2, true, "msg[CAMERA_00003][TIMER_02]"},
                  {-1, 2, true, "msg"},
                  {0, -1, true, "msg[CAMERA_00000]"},
                  {3, 2, false, "msg"}};
  for (const auto& c : tagCases) {
    std::string line = log.FormatLine("./x.cpp", 7, LOG_INF, c.camera, c.timer, "msg", c.ok);
    EXPECT_EQ(line.substr(line.find("(7),") + 4), c.tail);
  }
}

// The 1020 characters are those of the whole line, stamp and source included; Lines has already
// taken off the CR LF.
TEST(LogLine, LongMessageIsCutAndStaysOneLine) {
  m4test::CSandbox box;
  CLogWriter log;
  std::string big(5000, 'x');
  WRITE_LOG(log, LOG_INF, 3, "{1000}%s", big.c_str());
  std::vector<std::string> lines = Lines(LogText(box));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1020u);
}

// WRITE_LOG writes at level 1, so only the number 0 silences it. A missing value, or "0" stored as
// a string, leaves logging on.
TEST(LogLevel, RegistryValueDecides) {
  struct {
    int dword;            // -1: none
    const char* text;     // a string value instead, when not null
    bool writes;
  } cases[] = {{-1, nullptr, true}, {0, nullptr, false}, {1, nullptr, true},
               {4, nullptr, true},  {5, nullptr, true},  {-1, "0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dword);
    m4test::CSandbox box;
    if (c.dword >= 0) plat::RegSetDword("LOG_LEVEL", static_cast<uint32_t>(c.dword));
    if (c.text) plat::RegSetString("LOG_LEVEL", c.text);
    CLogWriter log;
    WRITE_LOG(log, LOG_INF, -1, "{1000}Start Recover");
    EXPECT_EQ(!LogText(box).empty(), c.writes);
  }
}

// The override names a program in a folder that does not exist; logging must neither fail loudly
// nor create that folder.
TEST(LogWriter, NothingWithoutAReadableProgramFile) {
  m4test::CSandbox box;
  plat::SetModuleFilePathOverride(box.Root() + "/gone/Mendora4");
  CLogWriter log;
  EXPECT_EQ(log.m_strModulePath, "");
  WRITE_LOG(log, LOG_INF, -1, "{1000}x");
  EXPECT_FALSE(plat::PathExists(box.Root() + "/gone"));
}

// The same writer is used on both sides of midnight, so the day has to be taken at each write, not
// once at construction.
TEST(LogWriter, MidnightMovesToTheNextDaysFile) {
  m4test::CSandbox box;
  CLogWriter log;
  box.SetClock(2017, 1, 17, 23, 59, 59, 999);
  WRITE_LOG(log, LOG_INF, -1, "{1000}before");
  box.SetClock(2017, 1, 18, 0, 0, 0, 1);
  WRITE_LOG(log, LOG_INF, -1, "{1000}after");
  EXPECT_NE(LogText(box, "20170117").find("before"), std::string::npos);
  EXPECT_NE(LogText(box, "20170118").find("Jan/18/2017 00:00:00.001"), std::string::npos);
}

// Each thread has its own writer, so the file is all they share. Only the total of 400 lines is
// checked, as the order between threads is not fixed.
TEST(LogWriter, ThreadsOfOneProcessLoseNoLine) {
  m4test::CSandbox box;
  constexpr int kPerThread = 200;
  auto writer = [](int id) {
    CLogWriter log;
    for (int i = 0; i < kPerThread; ++i) WRITE_LOG(log, LOG_INF, -1, "{1000}t%d-%d", id, i);
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  EXPECT_EQ(Lines(LogText(box)).size(), 2u * kPerThread);
}

TEST(LogWriter, WaitsForAnotherWriterInsteadOfDropping) {
  m4test::CSandbox box;
  CLogWriter log;
  // Puts the day file in place for the other writer to open and hold.
  WRITE_LOG(log, LOG_INF, -1, "{1000}first");
  plat::CPlatformFile other;  // holds the file as another process's writer would
  ASSERT_EQ(other.Open(LogFolder(box) + "recover_log_20170117.txt", plat::EOpenMode::AppendDenyWrite), 0);
  // The other writer lets go the moment the writer, refused, starts to wait.
  int nWaits = 0;
  plat::SetSleepOverride([&](int) {
    ++nWaits;
    other.Close();
  });
  WRITE_LOG(log, LOG_INF, -1, "{1000}second");
  // The override refers to nWaits and other by reference, so it is cleared before they go out of
  // scope.
  plat::SetSleepOverride({});
  EXPECT_GE(nWaits, 1) << "the writer did not wait";
  EXPECT_EQ(Lines(LogText(box)).size(), 2u);
}

namespace {

struct _struct_keep_case {
  const char* name;
  int datedFiles;      // day files of January 2017 and before, newest first, ending before today
  bool todayPresent;
  bool oldFile;        // recover_log_old.txt present
  const char* maxLine; // LogFileMax line in the settings file, "" for none
  // Counts every entry left in the folder, including today's file and the undated one.
  size_t expectRemaining;
  // Whether recover_log_20161201.txt, the oldest in every case, has been deleted.
  bool oldestGone;
};

// The names are made by plain addition, so datedFiles can be at most 31 (20161201 + 30 = 20161231)
// before they stop being dates.
void MakeLogFiles(const std::string& folder, const _struct_keep_case& c) {
  m4test::MakeFolders(folder);
  // Today is 2017-01-17; the dated files are 20161201 + k for k < datedFiles,
  // all older than today.
  for (int k = 0; k < c.datedFiles; ++k)
    m4test::WriteFile(folder + "recover_log_" + std::to_string(20161201 + k) + ".txt", "x\r\n");
  if (c.todayPresent) m4test::WriteFile(folder + "recover_log_20170117.txt", "x\r\n");
  if (c.oldFile) m4test::WriteFile(folder + "recover_log_old.txt", "x\r\n");
}

}  // namespace

// Today's file counts towards the limit: 30 old files and a new one make 31, so the oldest goes;
// with a limit of 5, 10 old ones and today's make 11 and six go. A limit of 0 or below still
// leaves today's file. The undated file neither goes nor pushes a dated one out, hence 31 entries
// under a limit of 30.
TEST(LogHousekeeping, KeepsAtMostLogFileMaxDayFiles) {
  const _struct_keep_case cases[] = {
      {"30 old, none today, default 30", 30, false, false, "", 30, true},
      {"31 with today", 30, true, false, "", 30, true},
      {"30 with today", 29, true, false, "", 30, false},
      {"29 old, none today", 29, false, false, "", 30, false},
      {"limit 5", 10, false, false, "LogFileMax=5", 5, true},
      {"limit 0 keeps only today", 10, true, false, "LogFileMax=0", 1, true},
      {"limit -3 keeps only today", 10, false, false, "LogFileMax=-3", 1, true},
      {"old file sorts last and is not removed", 29, true, true, "", 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::CSandbox box;
    const std::string folder = LogFolder(box);
    MakeLogFiles(folder, c);
    // Without a limit in the case no settings file is written, which puts the default of 30 to the
    // test.
    if (*c.maxLine) m4test::WriteFile(box.ProgramFolder() + "etc/config4.ini", std::string("[MAIN]\r\n") + c.maxLine + "\r\n");
    CLogWriter log;
    // Creates today's file where the case did not, so the expected counts include it.
    WRITE_LOG(log, LOG_INF, -1, "{1000}line");
    EXPECT_EQ(m4test::SortedNames(folder).size(), c.expectRemaining);
    EXPECT_EQ(!plat::PathExists(folder + "recover_log_20161201.txt"), c.oldestGone);
    EXPECT_TRUE(plat::PathExists(folder + "recover_log_20170117.txt"));
  }
}
