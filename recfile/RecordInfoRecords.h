// Per-recording values gathered from the recording files of one day, one
// element per recording (camera and recording id).
#pragma once

#include <cstdint>
#include <string>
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
