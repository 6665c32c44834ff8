// The store of the dialog's tests: days of two registered cameras, one hour of
// two minutes each, tiny pictures, nothing damaged or split, and the settings
// file that names it as the save folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ZelGen.h"

namespace m4dlgtest {

inline void GenerateSmallStore(const std::string& saveFolder, const std::string& configPath, int firstDay, int days) {
  _struct_store_options options;
  options.strSaveFolder = saveFolder;
  options.strConfigPath = configPath;
  options.nSeed = 5;
  options.nFirstDay = firstDay;
  options.nDays = days;
  options.nCameras = 2;
  options.nUnregistered = 0;
  options.nHours = 1;
  options.nMinutesPerHour = 2;
  options.nFramesPerMinute = 4;
  options.nJpegWidth = 32;
  options.nJpegHeight = 16;
  options.dDamagedShare = 0.0;
  options.dExtendedShare = 0.0;
  _struct_store_manifest manifest;
  std::string error;
  ASSERT_EQ(GenerateStore(options, manifest, error), 0) << error;
}

}  // namespace m4dlgtest
