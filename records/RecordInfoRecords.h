// The per-recording values gathered from the recording files of one day, one
// element per recording (camera and recording id).
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The recording carries sound.
struct _struct_recid_info {
  std::string rec_id;
  int32_t cam_id = 0;
};

struct _struct_resolution_info {
  std::string rec_id;
  int32_t cam_id = 0;
  int32_t resolution = 0;
};

struct _struct_starting_type_info {
  std::string rec_id;
  int32_t cam_id = 0;
  uint8_t starting_type = 0;
};

struct _struct_recording_type_info {
  std::string rec_id;
  int32_t cam_id = 0;
  uint8_t recording_type = 0;
};

struct _struct_image_quality_info {
  std::string rec_id;
  int32_t cam_id = 0;
  uint8_t quality = 0;
};

using CRecIDInfoArray = std::vector<_struct_recid_info>;
using CResolutionInfoArray = std::vector<_struct_resolution_info>;
using CStartingTypeInfoArray = std::vector<_struct_starting_type_info>;
using CRecordingTypeInfoArray = std::vector<_struct_recording_type_info>;
using CImageQualityInfoArray = std::vector<_struct_image_quality_info>;

// One recording of a day: camera and recording id.
struct _struct_recording_key {
  int32_t cam_id = 0;
  std::string rec_id;
  bool operator==(const _struct_recording_key&) const = default;
};

struct _struct_recording_key_hash {
  size_t operator()(const _struct_recording_key& key) const {
    const size_t h = std::hash<std::string>()(key.rec_id);
    return h ^ (std::hash<int64_t>()(key.cam_id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// What the recording files of one recording tell about it. Each value is the
// first one a file of the recording gave; a value no file gave stays empty.
struct _struct_recording_values {
  bool sound = false;  // a file of the recording holds sound entries
  std::optional<int32_t> resolution;
  std::optional<uint8_t> starting_type;
  std::optional<uint8_t> recording_type;
  std::optional<uint8_t> quality;

  // Every value is known: no further file of the recording can change one.
  bool IsComplete() const {
    return sound && resolution && starting_type && recording_type && quality;
  }
};

// The per-recording values of one day.
using CRecordingValuesMap =
    std::unordered_map<_struct_recording_key, _struct_recording_values, _struct_recording_key_hash>;

// The five arrays above as one map: of several elements of one recording in
// an array, the first counts.
CRecordingValuesMap MakeRecordingValuesMap(const CRecIDInfoArray& arRecID, const CResolutionInfoArray& arResolution,
                                           const CStartingTypeInfoArray& arStartingType,
                                           const CRecordingTypeInfoArray& arRecordingType,
                                           const CImageQualityInfoArray& arImageQuality);
