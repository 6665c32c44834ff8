// The merge rule of one recording's idx_tb row on its own: the old day's
// values carried over when valid, the files' values without an old row, and
// the mark 0x20 of a row that differs from a sound old one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "IdxRowMerge.h"

namespace {

// The row as the merge receives it: key, date, active_flg 1 and the new
// day's times and sums.
_struct_idx_info NewRow() {
  // The times read as hours, minutes, seconds and milliseconds: 09:00:00.000 to 09:01:59.999, two
  // whole minutes.
  _struct_idx_info row;
  row.rec_id = "20170117090000000";
  row.cam_id = 1;
  row.active_flg = 1;
  row.date = 20170117;
  row.start_time = 90000000;
  row.end_time = 90159999;
  row.rec_size = 2000;
  row.img_total = 60;
  return row;
}

// An old row that matches the new one and holds a valid value in every field.
_struct_idx_info SoundOldRow() {
  // Starting from NewRow makes the date, times and sums equal, so nothing marks the row until a
  // case changes a field. keyword2 stays empty, which the merge takes as valid.
  _struct_idx_info old = NewRow();
  old.format = 2;
  old.interval = 1000;
  old.rec_trigger = 8;
  old.rec_mode = 4;
  old.keyword1 = "0A1B";
  old.sound = 1;
  old.resolution = 40;
  old.quality = 12;
  return old;
}

// The fields the merge decides, in the order
// active_flg,format,interval,rec_trigger,rec_mode,keyword1,keyword2,sound,resolution,quality.
std::string Decided(const _struct_idx_info& row) {
  std::string out;
  for (const std::string& value :
       {std::to_string(row.active_flg), std::to_string(row.format), std::to_string(row.interval),
        std::to_string(row.rec_trigger), std::to_string(row.rec_mode), row.keyword1, row.keyword2,
        std::to_string(row.sound), std::to_string(row.resolution), std::to_string(row.quality)}) {
    // active_flg comes first and is never an empty text, so out is empty only before it. An empty
    // keyword keeps its comma, as in "0A1B,,1" for an empty keyword2.
    out += (out.empty() ? "" : ",") + value;
  }
  return out;
}

struct _struct_merge_case {
  const char* szName;
  std::function<void(_struct_idx_info&)> fnOld;  // changes of the sound old row; empty: no old row
  // nullopt hands the merge a null pointer; a struct with nothing set in it is a case of its own,
  // and both are expected to give the same row.
  std::optional<_struct_recording_values> values;
  std::string strExpected;  // Decided() of the merged row
};

_struct_recording_values AllValues() {
  _struct_recording_values values;
  values.sound = true;
  values.resolution = 5;
  // The two types are bit numbers: 1 << 3 gives rec_trigger 8, and 1 << 0 gives rec_mode 1.
  values.starting_type = 3;
  values.recording_type = 0;
  values.quality = 12;
  return values;
}

TEST(MergeIdxRow, KeepsValidOldValuesTakesTheFilesWithoutAnOldRowAndMarksEveryDifference) {
  // Changes nothing but is not an empty function, which is how a case asks for an unchanged old
  // row.
  const auto keep = [](_struct_idx_info&) {};
  const char* const kKept = "1,2,1000,8,4,0A1B,,1,40,12";
  _struct_recording_values shifted;
  // 33 modulo 32 is 1, so rec_trigger becomes 1 << 1 = 2; 31 sets the top bit, which a signed
  // 32-bit rec_mode shows as -2147483648.
  shifted.starting_type = 33;
  shifted.recording_type = 31;
  // An expected 33 is active_flg 1 with the mark 0x20 added. A difference in date, times or sums
  // only sets the mark, while an invalid value also falls back: format, interval and sound to 0,
  // trigger, mode, resolution and quality to 1, a keyword to empty. Pairs of cases hold both sides
  // of a limit, such as quality 19 kept and 20 replaced, resolution 82 and 83, or keywords of 160
  // and 161 characters.
  const _struct_merge_case cases[] = {
      {"no old row, nothing from the files", {}, std::nullopt, "33,0,0,1,1,,,0,1,1"},
      {"no old row, every value from the files", {}, AllValues(), "33,0,0,8,1,,,1,5,12"},
      {"no old row, shift counts modulo 32", {}, shifted, "33,0,0,2,-2147483648,,,0,1,1"},
      {"no old row, empty values", {}, _struct_recording_values{}, "33,0,0,1,1,,,0,1,1"},
      {"sound old row", keep, std::nullopt, kKept},
      {"sound old row wins over the files", keep, AllValues(), kKept},
      {"old mark 0x20 stays", [](auto& old) { old.active_flg = 0x21; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"other old bits dropped", [](auto& old) { old.active_flg = 65; }, std::nullopt, kKept},
      {"date differs", [](auto& old) { old.date = 20170118; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"start differs", [](auto& old) { old.start_time = 1; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"end differs", [](auto& old) { old.end_time = 90159998; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"size differs", [](auto& old) { old.rec_size = 1999; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"pictures differ", [](auto& old) { old.img_total = 61; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,12"},
      {"sound 2", [](auto& old) { old.sound = 2; }, std::nullopt, "33,2,1000,8,4,0A1B,,0,40,12"},
      {"format 3", [](auto& old) { old.format = 3; }, std::nullopt, "33,0,1000,8,4,0A1B,,1,40,12"},
      {"format 0", [](auto& old) { old.format = 0; }, std::nullopt, "1,0,1000,8,4,0A1B,,1,40,12"},
      {"quality 5", [](auto& old) { old.quality = 5; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,1"},
      {"quality 19", [](auto& old) { old.quality = 19; }, std::nullopt, "1,2,1000,8,4,0A1B,,1,40,19"},
      {"quality 20", [](auto& old) { old.quality = 20; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,40,1"},
      {"resolution 0", [](auto& old) { old.resolution = 0; }, std::nullopt, "1,2,1000,8,4,0A1B,,1,0,12"},
      {"resolution 82", [](auto& old) { old.resolution = 82; }, std::nullopt, "1,2,1000,8,4,0A1B,,1,82,12"},
      {"resolution 83", [](auto& old) { old.resolution = 83; }, std::nullopt, "33,2,1000,8,4,0A1B,,1,1,12"},
      {"interval 3600000", [](auto& old) { old.interval = 3600000; }, std::nullopt, "1,2,3600000,8,4,0A1B,,1,40,12"},
      {"interval 400", [](auto& old) { old.interval = 400; }, std::nullopt, "33,2,0,8,4,0A1B,,1,40,12"},
      {"trigger 1024", [](auto& old) { old.rec_trigger = 1024; }, std::nullopt, "1,2,1000,1024,4,0A1B,,1,40,12"},
      {"trigger 2048", [](auto& old) { old.rec_trigger = 2048; }, std::nullopt, "33,2,1000,1,4,0A1B,,1,40,12"},
      {"trigger of two bits", [](auto& old) { old.rec_trigger = 3; }, std::nullopt, "33,2,1000,1,4,0A1B,,1,40,12"},
      {"trigger 0", [](auto& old) { old.rec_trigger = 0; }, std::nullopt, "33,2,1000,1,4,0A1B,,1,40,12"},
      {"mode 64", [](auto& old) { old.rec_mode = 64; }, std::nullopt, "1,2,1000,8,64,0A1B,,1,40,12"},
      {"mode 128", [](auto& old) { old.rec_mode = 128; }, std::nullopt, "33,2,1000,8,1,0A1B,,1,40,12"},
      {"lower-case keyword", [](auto& old) { old.keyword1 = "0A1b"; }, std::nullopt, "33,2,1000,8,4,,,1,40,12"},
      {"keyword of 160", [](auto& old) { old.keyword2 = std::string(160, 'F'); }, std::nullopt,
       "1,2,1000,8,4,0A1B," + std::string(160, 'F') + ",1,40,12"},
      {"keyword of 161", [](auto& old) { old.keyword2 = std::string(161, 'F'); }, std::nullopt,
       "33,2,1000,8,4,0A1B,,1,40,12"},
  };
  for (const _struct_merge_case& c : cases) {
    SCOPED_TRACE(c.szName);
    // Both rows are built anew for each case, since the merge changes row and fnOld changes old.
    _struct_idx_info row = NewRow();
    _struct_idx_info old = SoundOldRow();
    // Calling an empty std::function throws, so it is tested first.
    if (c.fnOld) c.fnOld(old);
    // old is built in any case, but the merge gets null when there is no fnOld. The values pointer
    // goes into the optional held by cases, which outlives the call.
    MergeIdxRow(row, c.fnOld ? &old : nullptr, c.values ? &*c.values : nullptr);
    EXPECT_EQ(Decided(row), c.strExpected);
    // The key, the date and the new day's times and sums are never changed.
    const _struct_idx_info fresh = NewRow();
    // Decided() leaves these fields out. The cases with a differing old field matter here: with an
    // old start_time of 1 the merged row still has to hold 90000000.
    EXPECT_EQ(row.rec_id, fresh.rec_id);
    EXPECT_EQ(row.cam_id, fresh.cam_id);
    EXPECT_EQ(row.date, fresh.date);
    EXPECT_EQ(row.start_time, fresh.start_time);
    EXPECT_EQ(row.end_time, fresh.end_time);
    EXPECT_EQ(row.rec_size, fresh.rec_size);
    EXPECT_EQ(row.img_total, fresh.img_total);
  }
}

}  // namespace
