// Sample recording stores for trying and testing the repair: day, camera and
// hour folders full of recording files of every codec, some split into an
// extended file, some damaged in each way the repair knows, the settings file
// with registered and unregistered cameras, and an old index database per day.
// Everything follows from the options and the seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ways a generated file is damaged.
enum class EZelDamage {
  None,
  EndTimeMissing,    // end_time 0: the repair fills it in
  CutShort,          // the file ends inside its last frames: the index is cut short
  CutShortSound,     // the same in a file with sound: the sound becomes silence
  FramesMoved,       // junk in front of the frames: the index is rebuilt from the markers
  FramesExchanged,   // two frames of equal length exchanged: the index is rebuilt
  TrailingBytes,     // bytes after the data: the file is cut to its size
  WrongCheckSum,     // a wrong header checksum alone: the file stays as it is
  Hopeless,          // a header size the codec does not have: the file is deleted
  Unreadable,        // shorter than its header: the file is deleted
};

const char* ZelDamageName(EZelDamage damage);

struct _struct_store_options {
  std::string strSaveFolder;     // where the day folders go (created)
  std::string strConfigPath;     // settings file to write; empty: none
  uint64_t nSeed = 1;
  int nFirstDay = 20170117;      // YYYYMMDD
  int nDays = 1;
  int nCameras = 3;
  int nUnregistered = 1;         // the last cameras have no "Address"
  int nFirstHour = 9;
  int nHours = 2;
  int nMinutesPerHour = 3;       // minutes 0, 1, ... of each hour
  int nRecordingMinutes = 2;     // consecutive minutes of one recording id
  int nFramesPerMinute = 6;
  int nJpegWeight = 1;           // codec mix over the cameras
  int nMpeg4Weight = 1;
  int nH264Weight = 1;
  int nJpegWidth = 320;
  int nJpegHeight = 240;
  double dSoundShare = 0.5;      // share of cameras with sound
  double dExtendedShare = 0.1;   // share of files split into a main and an extended file
  double dDamagedShare = 0.1;    // share of files damaged, the kinds taken in turn
  bool bOldIndex = true;         // write an old index database per day
};

struct _struct_generated_file {
  std::string strPath;
  int nDay = 0;
  int nCamera = 0;
  int nHour = 0;
  int nMinute = 0;
  std::string strRecId;
  int nCodec = 0;
  bool bSound = false;
  bool bExtended = false;        // an extended file was written beside it
  EZelDamage nDamage = EZelDamage::None;
  int nFrames = 0;               // frames written (main and extended part)
};

struct _struct_store_manifest {
  std::vector<_struct_generated_file> arFile;
  std::vector<int> arRegistered;    // camera numbers with an address
  std::vector<int> arUnregistered;
  int nOldCntRows = 0;
  int nOldIdxRows = 0;
};

// Writes the store. 0, or -1 with a message in error.
int GenerateStore(const _struct_store_options& options, _struct_store_manifest& manifest, std::string& error);

// The manifest as tab-separated lines with a heading.
std::string FormatManifest(const _struct_store_manifest& manifest);
