// The old day's value of each minute: the first one of a minute counts, and
// only a minute equal in every part finds it.
#include <gtest/gtest.h>

#include "MinuteValueTable.h"

namespace {

// Values are added first, then the table is sealed, and only then does Find answer. An empty value
// counts as found and differs from no value at all.
TEST(MinuteValueTable, KeepsTheFirstValueOfEachMinuteAndFindsOnlyTheSameMinute) {
  const std::string id = "20170117090000001";
  CMinuteValueTable table;
  table.Add({id, 1, 9, 0}, "first");
  table.Add({id, 1, 9, 1}, "");
  table.Add({"2017011709000000\xC3\xA9", 1, 9, 0}, "outside ascii");
  // Repeats the key of "first" with another value; the lookup below must still give "first".
  table.Add({id, 1, 9, 0}, "second");
  // The length of 8 is given because a plain literal would end at the nul, after "with".
  table.Add({id, 2, 9, 0}, std::string("with\0nul", 8));
  EXPECT_EQ(table.Find({id, 1, 9, 0}), std::nullopt) << "nothing is found before the table is sealed";
  table.Seal();

  struct _struct_case {
    _struct_minute_key key;
    std::optional<std::string> value;
  };
  // The misses mostly change one part of a stored key: the minute, the hour, the camera, or an id
  // with a space added or its last digit gone.
  const _struct_case cases[] = {
      {{id, 1, 9, 0}, "first"},
      {{id, 1, 9, 1}, ""},
      {{id, 2, 9, 0}, std::string("with\0nul", 8)},
      {{"2017011709000000\xC3\xA9", 1, 9, 0}, "outside ascii"},
      {{id, 1, 9, 2}, std::nullopt},
      {{id, 1, 10, 0}, std::nullopt},
      {{id, 3, 9, 0}, std::nullopt},
      {{"20170117090000001 ", 1, 9, 0}, std::nullopt},
      {{"2017011709000000", 1, 9, 0}, std::nullopt},
      {{"", 1, 9, 0}, std::nullopt},
  };
  for (const _struct_case& c : cases) {
    SCOPED_TRACE(c.key.rec_id + " " + std::to_string(c.key.cam_id) + " " + std::to_string(c.key.hour) + " " +
                 std::to_string(c.key.minute));
    const auto found = table.Find(c.key);
    ASSERT_EQ(found.has_value(), c.value.has_value());
    if (found) {
      EXPECT_EQ(std::string(*found), *c.value);
    }
  }
  EXPECT_EQ(CMinuteValueTable().Find({id, 1, 9, 0}), std::nullopt);
}

}  // namespace
