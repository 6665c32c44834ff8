// The merge: the day's idx_tb rows from the new cnt_tb, the old day's rows
// and what the recording files told, one recording at a time.
#include <string>
#include <vector>

#include "IdxRowMerge.h"
#include "Platform.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"

using namespace rcvdb;

namespace {

// Subtracting 1 flips the lowest set bit and the bits below it, so the AND is zero only for a
// single bit: 8 & 7 is 0 and passes, 12 & 11 is 8 and fails. The lower bound keeps out 0, which
// would pass the AND.
bool IsSingleBit(int value, int highest) { return value >= 1 && value <= highest && (value & (value - 1)) == 0; }

bool IsValidSound(int v) { return v == 0 || v == 1; }
bool IsValidFormat(int v) { return v >= 0 && v <= 2; }
bool IsValidQuality(int v) { return (v >= 0 && v <= 2) || (v >= 10 && v <= 19); }
bool IsValidResolution(int v) { return v >= 0 && v <= 82; }
bool IsValidInterval(int v) {
  static const int kIntervals[] = {0,     200,   250,    333,    500,    1000,    2000,    5000,
                                   10000, 30000, 60000, 120000, 300000, 600000, 1800000, 3600000};
  for (int i : kIntervals) {
    if (v == i) return true;
  }
  return false;
}
bool IsValidRecMode(int v) { return IsSingleBit(v, 64); }
bool IsValidRecTrigger(int v) { return IsSingleBit(v, 1024); }

// 1 shifted left by count, the count taken modulo 32.
int32_t ShiftedBit(unsigned count) { return static_cast<int32_t>(1u << (count % 32u)); }

}  // namespace

// The row arrives with its sums already set. With an old row, the values from the files are
// ignored altogether: a field is taken from the old row if valid, otherwise it stays as it came
// and the row gets the 0x20 flag. Without an old row, the file values fill what they can and the
// flag is set regardless.
void MergeIdxRow(_struct_idx_info& row, const _struct_idx_info* old, const _struct_recording_values* values) {
  if (!old) {
    if (values) {
      if (values->sound) row.sound = 1;
      if (values->resolution) row.resolution = *values->resolution;
      // The file value is a bit position and the row holds the bit: 3 becomes 8. The modulo in
      // ShiftedBit keeps the shift defined for large positions, so 33 becomes 2.
      if (values->starting_type) row.rec_trigger = ShiftedBit(*values->starting_type);
      if (values->recording_type) row.rec_mode = ShiftedBit(*values->recording_type);
      if (values->quality) row.quality = *values->quality;
    }
    row.active_flg |= 0x20;
    return;
  }
  // A flag in the old row carries over, so a marked row stays marked even when a later run finds
  // the same times, size and image count.
  bool bMark = row.date != old->date || row.start_time != old->start_time || row.end_time != old->end_time ||
               row.rec_size != old->rec_size || row.img_total != old->img_total || (old->active_flg & 0x20) != 0;
  auto take = [&bMark](int32_t& field, int32_t value, bool bValid) {
    if (bValid) {
      field = value;
    } else {
      bMark = true;
    }
  };
  take(row.sound, old->sound, IsValidSound(old->sound));
  take(row.format, old->format, IsValidFormat(old->format));
  take(row.quality, old->quality, IsValidQuality(old->quality));
  take(row.resolution, old->resolution, IsValidResolution(old->resolution));
  take(row.interval, old->interval, IsValidInterval(old->interval));
  take(row.rec_mode, old->rec_mode, IsValidRecMode(old->rec_mode));
  take(row.rec_trigger, old->rec_trigger, IsValidRecTrigger(old->rec_trigger));
  // An empty keyword passes IsHexText and is taken without marking the row; lowercase hex digits
  // or a text beyond kMaxKeywordLength are refused and mark it.
  auto takeKeyword = [&bMark](std::string& field, const std::string& value) {
    if (CRcvDataBaseManager::IsHexText(value) && value.size() <= static_cast<size_t>(kMaxKeywordLength)) {
      field = value;
    } else {
      bMark = true;
    }
  };
  takeKeyword(row.keyword1, old->keyword1);
  takeKeyword(row.keyword2, old->keyword2);
  if (bMark) row.active_flg |= 0x20;
}

int CRcvDataBaseManager::GetIdxAndInsert(const CResolutionInfoArray& arResolution,
                                         const CStartingTypeInfoArray& arStartingType,
                                         const CRecIDInfoArray& arRecID,
                                         const CRecordingTypeInfoArray& arRecordingType,
                                         const CImageQualityInfoArray& arImageQuality) {
  return GetIdxAndInsert(
      MakeRecordingValuesMap(arRecID, arResolution, arStartingType, arRecordingType, arImageQuality));
}

int CRcvDataBaseManager::GetIdxAndInsert(const CRecordingValuesMap& mapValues) {
  // Entries are reset rather than erased, because they may also carry the listing and sums of
  // inserted rows. The counter goes to zero with the flags, as UpdateRecordingValues counts an
  // entry again when it first sets its flag.
  for (auto& entry : m_pDay->map) {
    entry.second.values = _struct_recording_values{};
    entry.second.bValues = false;
  }
  m_pDay->nWithValues = 0;
  for (const auto& [key, values] : mapValues) {
    UpdateRecordingValues(key, [&values = values](_struct_recording_values& kept) { kept = values; });
  }
  return GetIdxAndInsert();
}

// Returns 0 when the rows are written or the day turned out empty, 2 on cancel while the rows are
// checked, kOldValuesUnreadable when old values would be lost, and -1 on other failures.
int CRcvDataBaseManager::GetIdxAndInsert() {
  m_nProgress = 0;
  // Every minute row is in: the old minute values are no longer needed, nor
  // is what the walk over the files held.
  DropCntReserve();
  plat::ReleaseFreeMemory();
  _struct_day_recordings day{m_pDay->map};
  int rc = TakeRecordingList(day);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3109}GetRecIDArrayFromNewDB() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  // With no recordings the day keeps no database at all. DeleteDataBaseAll also sets
  // m_bDeletedAll, by which FinalizeDataBase knows that the missing new database is intended.
  if (day.order.empty()) {
    DeleteDataBaseAll();
    return 0;
  }

  // The old database is read once; only the rows of the day's recordings are kept.
  _struct_idx_info row;
  ReadOldIdxRows(day.old, [&day, &row](const _struct_recording_key& key, sqlite3_stmt* st, bool bNative) {
    auto it = day.map.find(key);
    if (it == day.map.end() || !it->second.bListed) return;
    ReadIdxColumns(st, row, bNative);
    day.KeepOldRow(it->second, row);
  });
  if (OldReadResult(day.old.nOpenErr, false, 0) != 0 || OldReadResult(day.old.nPrepareErr, true, 0) != 0 ||
      OldReadResult(day.old.nStepErr, false, 0) != 0) {
    // The old rows' values would be lost with the old index: it stays.
    WRITE_LOG(m_log, LOG_ERR, -1, "{3131}GetIdxInfoFromOldDB() The old index is kept [open:%d][prepare:%d][step:%d]"
              "[date:%d]", day.old.nOpenErr, day.old.nPrepareErr, day.old.nStepErr, m_nDate);
    return kOldValuesUnreadable;
  }

  // Every check and log line of the rows first, in their order; the rows
  // themselves are made again one at a time as they are written.
  std::vector<_struct_new_recording> arFetched;  // aggregates read on their own, by position
  const size_t nRows = CheckIdxRows(day, arFetched);
  if (nRows == kCancelled) return 2;
  // arFetched is indexed only for a recording without sums, and CheckIdxRows has sized it to the
  // whole list on meeting the first of these, so an empty arFetched is not indexed.
  auto bSkipped = [&day, &arFetched](size_t i) { return !day.order[i]->second.bSums && !arFetched[i].bSums; };
  rc = -1;  // as InsertIDXArray with no rows
  if (nRows > 0) {
    rcvdb::CTextBinder texts;
    _struct_idx_info old;
    size_t next = 0;
    // The callback's own index is unused because skipped recordings shift the positions: of four
    // recordings with the second skipped, nRows is 3 and the calls build positions 0, 2 and 3.
    rc = InsertRows(true, nRows, [&](sqlite3_stmt* st, size_t) {
      while (bSkipped(next)) ++next;
      const _struct_new_recording& recording = day.order[next]->second;
      BuildIdxRow(day, next, recording.bSums ? recording : arFetched[next], row, old);
      BindIdxRow(st, row, texts);
      ++next;
    });
  }
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3111}InsertIDXArray() [err:%d][date:%d]", rc, m_nDate);
    // The new database lacks rows: it must not replace the live one.
    return -1;
  }
  return 0;
}

size_t CRcvDataBaseManager::CheckIdxRows(const _struct_day_recordings& day,
                                         std::vector<_struct_new_recording>& arFetched) {
  const size_t n = day.order.size();
  size_t nRows = 0;
  _struct_idx_info row;
  for (size_t i = 0; i < n; ++i) {
    if (IsCancelRequested()) return kCancelled;
    const auto& [key, recording] = *day.order[i];
    if (!recording.bSums) {
      // Sized in full at the first recording without sums, so that positions match day.order; it
      // stays empty if all sums are known.
      if (arFetched.empty()) arFetched.resize(n);
      ClearIdxInfo(row);
      row.rec_id = key.rec_id;
      row.cam_id = key.cam_id;
      const int rc = GetIdxInfoFromNewDB(row);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3110}GetIdxInfoFromNewDB() [err:%d][date:%d]", rc, m_nDate);
        arFetched[i].bSums = false;  // this recording gets no row
        continue;
      }
      arFetched[i].start_time = row.start_time;
      arFetched[i].end_time = row.end_time;
      arFetched[i].size = row.rec_size;
      arFetched[i].img = row.img_total;
    }
    if (IsCancelRequested()) return kCancelled;
    // The result is only logged: a recording without an old row still counts as a row to write.
    const int rc = OldRowResult(day.old, recording.nOldRow != _struct_new_recording::kNoOldRow, true);
    if (rc != 0) WRITE_LOG(m_log, LOG_INF, -1, "{1106}GetIdxInfoFromOldDB() [err:%d][date:%d]", rc, m_nDate);
    ++nRows;
    m_nProgress = static_cast<int>((i + 1) * 100 / n);
  }
  return nRows;
}

void CRcvDataBaseManager::BuildIdxRow(const _struct_day_recordings& day, size_t i, const _struct_new_recording& sums,
                                      _struct_idx_info& row, _struct_idx_info& old) {
  const auto& [key, recording] = *day.order[i];
  ClearIdxInfo(row);
  row.rec_id = key.rec_id;
  row.cam_id = key.cam_id;
  row.date = GetDateFromRecID(row.rec_id);
  row.active_flg = 1;
  row.start_time = sums.start_time;
  row.end_time = sums.end_time;
  row.rec_size = sums.size;
  row.img_total = static_cast<int32_t>(sums.img);  // as sqlite3_column_int gives it
  // OldRowResult is also non-zero after a step error, so then no old row is used, not even one
  // that was read. The reused old needs no clearing: OldRow either fills what MergeIdxRow reads or
  // returns false, and then old is not passed on.
  const bool bOld = OldRowResult(day.old, day.OldRow(recording, old), false) == 0;
  MergeIdxRow(row, bOld ? &old : nullptr, recording.bValues ? &recording.values : nullptr);
}
