// One row of each table of a day's index database, and the table texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cnt_tb row: one recording file (recording id, camera, hour, minute).
struct _struct_cnt_info {
  std::string rec_id;
  int32_t cam_id = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t start_time = 0;
  int32_t end_time = 0;
  int64_t size = 0;
  int32_t img = 0;
  std::string reserve01;
};

// One idx_tb row: one recording (recording id and camera).
struct _struct_idx_info {
  int32_t active_flg = 0;
  std::string rec_id;
  int32_t cam_id = 0;
  int32_t format = 0;
  int32_t date = 0;
  int32_t start_time = 0;
  int32_t end_time = 0;
  int32_t interval = 0;
  int32_t rec_trigger = 1;
  int32_t rec_mode = 1;
  int32_t resolution = 1;
  int32_t quality = 1;
  int32_t sound = 0;
  std::string keyword1;
  std::string keyword2;
  int64_t rec_size = 0;
  int32_t img_total = 0;
};

using CCntInfoArray = std::vector<_struct_cnt_info>;
using CIdxInfoArray = std::vector<_struct_idx_info>;

// Resets every field to its default.
void ClearIdxInfo(_struct_idx_info& info);
// Clears a minute row: empty texts, every number 0.
void ClearCntInfo(_struct_cnt_info& info);

// Table texts, assembled from their column pieces.
const std::string& GetIdxCreateStatement();
const std::string& GetCntCreateStatement();
// "rec_id,cam_id,hour,minute,start_time,end_time,size,img,reserve01"
const std::string& GetCntColumns();
// "rec_id,active_flg,cam_id,format,date,start_time,end_time,rec_trigger,
//  rec_mode,keyword1,keyword2,rec_size,sound,resolution,quality,img_total,interval"
const std::string& GetIdxColumns();
// "?" once per column, joined by ",".
const std::string& GetCntPlaceholders();
const std::string& GetIdxPlaceholders();
