// The JSON Lines events: written by the JSON library, one object per line;
// a path of any bytes comes through whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "JsonEvents.h"
#include "TestSupport.h"

using m4cli::CJson;

TEST(JsonEventsTest, PathsOfAnyBytesAreWrittenAsTextAndWhereNeededAsHex) {
  struct _struct_case {
    const char* szName;
    std::string strPath;
    std::string strText;  // "path" as read back
    std::string strHex;   // "path_hex", "" when absent
  };
  // Bytes that are no UTF-8 read back as U+FFFD (ef bf bd), so the text alone can't name the file.
  // For 2f 61 ff 62 the text is "/a", U+FFFD, "b", and the hex keeps ff. The literal is split
  // before "b" because "\xffb" would be read as one hex escape.
  const _struct_case cases[] = {
      {"plain", "/store/zel_20170117/00001/09/05_A.zel", "/store/zel_20170117/00001/09/05_A.zel", ""},
      {"quotes, backslash, control", "a\"b\\c\nd\te", "a\"b\\c\nd\te", ""},
      {"empty", "", "", ""},
#ifndef _WIN32
      {"UTF-8 text", "/caf\xc3\xa9/\xe6\x97\xa5", "/caf\xc3\xa9/\xe6\x97\xa5", ""},
      {"a byte that is no UTF-8", "/a\xff" "b", "/a\xef\xbf\xbd" "b", "2f61ff62"},
      {"a sequence cut short", "/a\xc3", "/a\xef\xbf\xbd", "2f61c3"},
      {"an overlong form", "/\xc0\xaf", "/\xef\xbf\xbd\xef\xbf\xbd", "2fc0af"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    CJson event = m4cli::Event("file");
    m4cli::PutPath(event, "path", c.strPath);
    // The default error handler throws on invalid UTF-8; an indent of -1 keeps the object on one
    // line.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const CJson back = CJson::parse(line);
    EXPECT_EQ(back["path"], c.strText);
    // back is const, so operator[] must not be used for a key that may be absent.
    EXPECT_EQ(back.value("path_hex", ""), c.strHex);
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST(JsonEventsTest, WritesOneFlushedLinePerEventAndNothingWhenOff) {
  m4test::CTempFolder temp;
  const std::string file = temp / "events.jsonl";
  // Binary mode keeps Windows from writing \r\n, which would break the exact comparisons below.
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  m4cli::CJsonLines json(out, true);
  // Both writers share one FILE, so any output from this one would show in the comparison.
  m4cli::CJsonLines off(out, false);
  CJson start = m4cli::Event("start");
  start["days"] = CJson::array({m4cli::DayText(20170117)});
  json.Write(start);
  off.Write(start);
  // Flushed: on the disk before the file is closed.
  EXPECT_EQ(m4test::ReadFile(file), "{\"event\":\"start\",\"days\":[\"20170117\"]}\n");
  CJson summary = m4cli::Event("summary");
  summary["elapsed_s"] = m4cli::Seconds(1234);
  json.Write(summary);
  std::fclose(out);
  // Key order counts too: "event" precedes "days".
  EXPECT_EQ(m4test::ReadFile(file), "{\"event\":\"start\",\"days\":[\"20170117\"]}\n{\"event\":\"summary\",\"elapsed_s\":1.234}\n");
}
