/*
 * Packs the recording id and the value of an added minute back to back into one string and keeps a
 * small entry with their offset and lengths. Seal sorts the entries and drops repeated minutes,
 * and Find then does a binary search over them. Sorting, dropping and searching all go through
 * Compare, so they agree on one order.
 */
#include "MinuteValueTable.h"

#include <algorithm>

void CMinuteValueTable::Add(const _struct_minute_key& key, std::string_view value) {
  _struct_entry entry;
  // Taken before the appends: with 10 characters stored, a 14-character id and a 3-character
  // value, the id starts at 10, the value at 24 and the next entry at 27.
  entry.nTextAt = m_strText.size();
  entry.nRecIdLength = static_cast<uint32_t>(key.rec_id.size());
  entry.nValueLength = static_cast<uint32_t>(value.size());
  entry.cam_id = key.cam_id;
  entry.hour = key.hour;
  entry.minute = key.minute;
  m_strText += key.rec_id;
  m_strText += value;
  m_arEntry.push_back(entry);
  // The new entry lies behind the sorted ones, so a binary search is not possible until Seal runs
  // again.
  m_bSealed = false;
}

std::string_view CMinuteValueTable::RecIdOf(const _struct_entry& entry) const {
  return std::string_view(m_strText).substr(entry.nTextAt, entry.nRecIdLength);
}

int CMinuteValueTable::Compare(const _struct_entry& entry, std::string_view recId, int64_t cam, int64_t hour,
                               int64_t minute) const {
  if (const int c = RecIdOf(entry).compare(recId); c != 0) return c;
  if (entry.cam_id != cam) return entry.cam_id < cam ? -1 : 1;
  if (entry.hour != hour) return entry.hour < hour ? -1 : 1;
  if (entry.minute != minute) return entry.minute < minute ? -1 : 1;
  return 0;
}

void CMinuteValueTable::Seal() {
  auto before = [this](const _struct_entry& a, const _struct_entry& b) {
    return Compare(a, RecIdOf(b), b.cam_id, b.hour, b.minute) < 0;
  };
  // Stable: of equal minutes the first added stays in front, and is kept.
  std::stable_sort(m_arEntry.begin(), m_arEntry.end(), before);
  auto same = [this](const _struct_entry& a, const _struct_entry& b) {
    return Compare(a, RecIdOf(b), b.cam_id, b.hour, b.minute) == 0;
  };
  m_arEntry.erase(std::unique(m_arEntry.begin(), m_arEntry.end(), same), m_arEntry.end());
  m_arEntry.shrink_to_fit();
  m_strText.shrink_to_fit();
  m_bSealed = true;
}

std::optional<std::string_view> CMinuteValueTable::Find(const _struct_minute_key& key) const {
  if (!m_bSealed) return std::nullopt;
  auto it = std::lower_bound(m_arEntry.begin(), m_arEntry.end(), key, [this](const _struct_entry& entry,
                                                                             const _struct_minute_key& wanted) {
    return Compare(entry, wanted.rec_id, wanted.cam_id, wanted.hour, wanted.minute) < 0;
  });
  // lower_bound gives the first entry not before the key, which may be a later minute, so equality
  // is tested as well.
  if (it == m_arEntry.end() || Compare(*it, key.rec_id, key.cam_id, key.hour, key.minute) != 0) return std::nullopt;
  return std::string_view(m_strText).substr(it->nTextAt + it->nRecIdLength, it->nValueLength);
}
