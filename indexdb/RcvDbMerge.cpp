// The merge: the day's idx_tb rows from the new cnt_tb, the old day's rows
// and what the recording files told, one recording at a time.
#include <string>

#include "IdxRowMerge.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"

using namespace rcvdb;

namespace {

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

void MergeIdxRow(_struct_idx_info& row, const _struct_idx_info* old, const _struct_recording_values* values) {
  if (!old) {
    if (values) {
      if (values->sound) row.sound = 1;
      if (values->resolution) row.resolution = *values->resolution;
      if (values->starting_type) row.rec_trigger = ShiftedBit(*values->starting_type);
      if (values->recording_type) row.rec_mode = ShiftedBit(*values->recording_type);
      if (values->quality) row.quality = *values->quality;
    }
    row.active_flg |= 0x20;
    return;
  }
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
  m_nProgress = 0;
  CIdxInfoArray list;
  int rc = TakeRecordingList(list);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3109}GetRecIDArrayFromNewDB() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  if (list.empty()) {
    DeleteDataBaseAll();
    return 0;
  }

  // Each database is read once; every recording then looks its values up.
  _struct_new_aggregates aggregates;
  const bool bAggregates = TakeNewAggregates(aggregates);
  _struct_old_idx_rows oldRows;
  LoadOldIdxRows(oldRows);
  if (OldReadResult(oldRows.nOpenErr, false, 0) != 0 || OldReadResult(oldRows.nPrepareErr, true, 0) != 0 ||
      OldReadResult(oldRows.nStepErr, false, 0) != 0) {
    // The old rows' values would be lost with the old index: it stays.
    WRITE_LOG(m_log, LOG_ERR, -1, "{3131}GetIdxInfoFromOldDB() The old index is kept [open:%d][prepare:%d][step:%d]"
              "[date:%d]", oldRows.nOpenErr, oldRows.nPrepareErr, oldRows.nStepErr, m_nDate);
    return kOldValuesUnreadable;
  }

  CIdxInfoArray output;
  output.reserve(list.size());
  const size_t n = list.size();
  _struct_idx_info row;
  _struct_idx_info old;
  for (size_t i = 0; i < n; ++i) {
    if (IsCancelRequested()) return 2;
    ClearIdxInfo(row);
    row.rec_id = list[i].rec_id;
    row.cam_id = list[i].cam_id;
    row.date = GetDateFromRecID(row.rec_id);
    row.active_flg = 1;
    const _struct_recording_key key{row.cam_id, row.rec_id};

    auto agg = bAggregates ? aggregates.map.find(key) : aggregates.map.end();
    if (agg != aggregates.map.end()) {
      row.start_time = agg->second.start_time;
      row.end_time = agg->second.end_time;
      row.rec_size = agg->second.rec_size;
      row.img_total = agg->second.img_total;
    } else {
      rc = GetIdxInfoFromNewDB(row);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3110}GetIdxInfoFromNewDB() [err:%d][date:%d]", rc, m_nDate);
        continue;
      }
    }
    if (IsCancelRequested()) return 2;

    old.rec_id = row.rec_id;
    old.cam_id = row.cam_id;
    rc = FindOldIdxRow(oldRows, old);
    if (rc != 0) WRITE_LOG(m_log, LOG_INF, -1, "{1106}GetIdxInfoFromOldDB() [err:%d][date:%d]", rc, m_nDate);
    const auto values = mapValues.find(key);
    MergeIdxRow(row, rc == 0 ? &old : nullptr, values != mapValues.end() ? &values->second : nullptr);
    output.push_back(row);
    m_nProgress = static_cast<int>((i + 1) * 100 / n);
  }

  rc = InsertIDXArray(output);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3111}InsertIDXArray() [err:%d][date:%d]", rc, m_nDate);
    // The new database lacks rows: it must not replace the live one.
    return -1;
  }
  return 0;
}

