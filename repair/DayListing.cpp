/*
 * Reads one day's folders into a listing by camera and hour, and derives the prefetch list from
 * that listing. Each camera carries its own nResult, so one that cannot be listed does not stop
 * the others.
 */
#include "DayListing.h"

#include <unordered_set>

#include "Platform.h"

_struct_camera_listing ListCameraFolder(plat::CFileSystem& fileSystem, const std::string& saveFolder, int day,
                                        int camera) {
  _struct_camera_listing listing;
  listing.nCamera = camera;
  std::vector<int> hours;
  listing.nResult = GetNumericFolderList(hours, GetRecordPath(saveFolder, day, camera, -1, -1, ""), "??", fileSystem);
  if (listing.nResult != 0) return listing;
  // Each hour found keeps an element, in the order of hours, even if its files cannot be listed.
  listing.arHour.resize(hours.size());
  for (size_t i = 0; i < hours.size(); ++i) {
    _struct_hour_listing& hour = listing.arHour[i];
    hour.nHour = hours[i];
    const std::string folder = GetRecordPath(saveFolder, day, camera, hour.nHour, -1, "");
    // A failed search leaves the hour without names and does not change the camera's nResult.
    if (FindFileList(folder, kRecordFilePattern, hour.arName, fileSystem) != 0) hour.arName.clear();
  }
  return listing;
}

_struct_day_listing ListDayFolder(plat::CFileSystem& fileSystem, const std::string& saveFolder, int day) {
  _struct_day_listing listing;
  std::vector<int> cameras;
  listing.nResult = GetNumericFolderList(cameras, GetRecordPath(saveFolder, day, -1, -1, -1, ""), "?????", fileSystem);
  if (listing.nResult != 0) return listing;
  listing.arCamera.reserve(cameras.size());
  for (int camera : cameras) listing.arCamera.push_back(ListCameraFolder(fileSystem, saveFolder, day, camera));
  return listing;
}

CSortStringArray ExtendedNamesOf(const CSortStringArray& names) {
  CSortStringArray extended;
  for (const std::string& name : names) {
    // Names keep their relative order, so a sorted input gives a sorted result.
    if (plat::MatchPattern(name, kExtendedFilePattern)) extended.push_back(name);
  }
  return extended;
}

CPrefetchList PrefetchListOf(const _struct_day_listing& listing, const std::string& saveFolder, int day) {
  CPrefetchList list;
  for (const _struct_camera_listing& camera : listing.arCamera) {
    // Starts empty for each camera but spans its hours, so a recording that runs from hour 9 into
    // hour 10 is marked first only once.
    std::unordered_set<std::string> recordings;
    for (const _struct_hour_listing& hour : camera.arHour) {
      if (!IsHourOfDay(hour.nHour)) continue;  // left alone by the walk
      for (const std::string& name : hour.arName) {
        _struct_cnt_info record;
        if (GetRecIDandMinFromFile(record, name) != 0 || !IsMinuteOfHour(record.minute)) continue;
        // True only when the id was not yet in the set. Names skipped above never reach this, so
        // they cannot use up the mark.
        const bool bFirst = recordings.insert(record.rec_id).second;
        list.Add(GetRecordPath(saveFolder, day, camera.nCamera, hour.nHour, record.minute, record.rec_id), bFirst);
      }
    }
  }
  return list;
}
