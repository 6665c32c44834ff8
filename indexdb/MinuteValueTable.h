// A text value for each minute of a recording, as an old cnt_tb holds them:
// kept in one block of text and looked up by a sorted index, a few dozen
// bytes a minute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A minute of a recording, as the columns of a cnt_tb row give it.
struct _struct_minute_key {
  std::string rec_id;
  int64_t cam_id = 0;
  int64_t hour = 0;
  int64_t minute = 0;
};

class CMinuteValueTable {
 public:
  // Adds the value of a minute. Of several values of one minute the first
  // added is the one Find gives.
  void Add(const _struct_minute_key& key, std::string_view value);
  // Ends the adding: Find answers from here (before it, Find finds nothing).
  void Seal();
  // The value of the minute (rec_id, cam_id, hour and minute all equal, the
  // id byte for byte); nullopt when none was added. Valid until the table
  // changes.
  std::optional<std::string_view> Find(const _struct_minute_key& key) const;
  bool Empty() const { return m_arEntry.empty(); }

 private:
  struct _struct_entry {
    size_t nTextAt = 0;  // the recording id, then the value
    uint32_t nRecIdLength = 0;
    uint32_t nValueLength = 0;
    int64_t cam_id = 0;
    int64_t hour = 0;
    int64_t minute = 0;
  };
  std::string_view RecIdOf(const _struct_entry& entry) const;
  // <0, 0, >0 as the entry's minute orders before, as, after the key's.
  int Compare(const _struct_entry& entry, std::string_view recId, int64_t cam, int64_t hour, int64_t minute) const;

  std::string m_strText;
  std::vector<_struct_entry> m_arEntry;  // sorted by Seal
  bool m_bSealed = false;
};
