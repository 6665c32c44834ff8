// The recording folders of one day, listed once when its walk starts: the
// camera folders, each camera's hour folders and each hour's recording file
// names. The walk's per-camera step and the reading ahead both work from
// this one listing.
#pragma once

#include <string>
#include <vector>

#include "RecoverCommon.h"
#include "RegionPrefetch.h"

// One hour folder: the names matching kRecordFilePattern, sorted byte-wise
// (none when the folder holds none or cannot be listed).
struct _struct_hour_listing {
  int nHour = 0;
  CSortStringArray arName;
};

// One camera folder: its hour folders in ascending order. nResult is -1 when
// the camera folder cannot be listed (then it has no hours), else 0.
struct _struct_camera_listing {
  int nCamera = 0;
  int nResult = 0;
  std::vector<_struct_hour_listing> arHour;
};

// One day folder: its camera folders in ascending order. nResult is -1 when
// the day folder cannot be listed (then it has no cameras), else 0.
struct _struct_day_listing {
  int nResult = 0;
  std::vector<_struct_camera_listing> arCamera;
};

// The folders of camera on day below saveFolder, as they are now, listed
// through fileSystem.
_struct_camera_listing ListCameraFolder(plat::CFileSystem& fileSystem, const std::string& saveFolder, int day,
                                        int camera);
// The folders of day below saveFolder, as they are now.
_struct_day_listing ListDayFolder(plat::CFileSystem& fileSystem, const std::string& saveFolder, int day);
// The names among names (a kRecordFilePattern listing) that a listing with
// kExtendedFilePattern gives, in the same order.
CSortStringArray ExtendedNamesOf(const CSortStringArray& names);
// The recording files of listing in the order the walk takes them: camera
// by camera, hour by hour, by name; the first file of each recording of a
// camera marked for a value.
CPrefetchList PrefetchListOf(const _struct_day_listing& listing, const std::string& saveFolder, int day);
