/*
 * Checks CRecordFileOps against itself with the input as a recording file on disk. CheckRepairs
 * compares what the check, the information call and the repair say of the same bytes,
 * ReadEverything only has to come through, and CheckJoin uses the input as the second file of a
 * join. These calls may rewrite the file and ops keeps a cache of what it read, so the bytes are
 * restored and the cache cleared between steps. The first broken rule ends the run and is
 * returned.
 */
#include <string>

#include "FrameProbe.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "Platform.h"
#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "ZelWriter.h"

namespace {

constexpr int kDay = 20170117;

// The day, camera and hour stay the same for all records here; only the minute and the id tell the
// input's file from the two files of the join.
_struct_cnt_info Record(int minute, const std::string& recId) {
  _struct_cnt_info record;
  record.rec_id = recId;
  record.cam_id = 3;
  record.hour = 10;
  record.minute = minute;
  return record;
}

// The file at path holds input again, and ops has forgotten what it read.
bool Restore(CRecordFileOps& ops, const std::string& path, const std::string& input) {
  ops.ClearFileCache();
  return m4fuzz::WriteBytes(path, input);
}

// The check and the repair of one recording file agree with each other.
std::string CheckRepairs(CRecordFileOps& ops, const _struct_cnt_info& record, const std::string& path,
                         const std::string& input) {
  if (!Restore(ops, path, input)) return {};
  const int check = ops.CheckRecordFile(path);
  // Both results mean that the file is beyond repair, which binds the two roads below: neither
  // GetCNTInfo nor ReconstructZel may then change a byte.
  const bool bRejected = check == -1 || check == -2;

  // The driver's road: the information, repairing where the check allows it.
  _struct_cnt_info info = record;
  const int cntInfo = ops.GetCNTInfo(kDay, info);
  if (bRejected && m4fuzz::ReadBytes(path) != input) {
    return "a file the check rejects (" + std::to_string(check) + ") was rewritten by GetCNTInfo";
  }
  // Without this the check could answer from what ops remembered before GetCNTInfo repaired the
  // file.
  ops.ClearFileCache();
  if (cntInfo == 0 && ops.CheckRecordFile(path) != 0) {
    return "GetCNTInfo gave the file's row but the file does not check complete";
  }

  // The repair straight on the original bytes, whatever the check says.
  if (!Restore(ops, path, input)) return {};
  const int repair = ops.ReconstructZel(record, kDay);
  const std::string repaired = m4fuzz::ReadBytes(path);
  // Failure is looked at before bRejected, since a failed repair is the right end for a rejected
  // file as long as the bytes are untouched.
  if (repair != 0) {
    if (repaired != input) return "a repair that failed (" + std::to_string(repair) + ") rewrote the file";
    return {};
  }
  if (bRejected) return "the repair made a file complete that the check rejects (" + std::to_string(check) + ")";
  ops.ClearFileCache();
  const int after = ops.CheckRecordFile(path);
  if (after != 0) return "a file reported repaired checks " + std::to_string(after);
  // A repaired file must be a fixed point: repairing it again has to succeed and leave the very
  // bytes kept in repaired.
  const int again = ops.ReconstructZel(record, kDay);
  if (again != 0) return "a second repair of a repaired file failed (" + std::to_string(again) + ")";
  if (m4fuzz::ReadBytes(path) != repaired) return "a second repair changed a repaired file";
  return {};
}

// Every information call, frame probing and time text, which must not fail
// in any other way than by their results.
void ReadEverything(CRecordFileOps& ops, const _struct_cnt_info& record, const std::string& path,
                    const std::string& input) {
  if (!Restore(ops, path, input)) return;
  ops.GetSoundInfo(record, kDay);
  ops.GetStartingTypeInfo(record, kDay);
  ops.GetRecordingTypeInfo(record, kDay);
  ops.GetImageQualityInfo(record, kDay);
  GetResolutionInfo(ops, record, kDay);
  std::string start, end, total;
  ops.GetDataInfo(path, "20170117101500000", "20170117101559999", start, end, total);
  // Written afresh, so that the probing meets the input's own bytes whatever the calls above did
  // to the file.
  if (!Restore(ops, path, input)) return;
  CRecordFileOps::GetFirstZeroSecondTime(path, false, plat::SystemFileSystem());
  CRecordFileOps::GetFirstZeroSecondTime(path, true, plat::SystemFileSystem());
  // A time text has 17 digits, such as 20170117101500000 for 10:15:00.000 on that day; shorter
  // inputs have no full one to try.
  if (input.size() >= 17) {
    FILETIME64 time = 0;
    TextToFileTime(input.substr(0, 17), time);
  }
}

// The input as an extended file joined into a valid main file of its codec:
// a join that succeeds keeps every picture of the main file, in order.
std::string CheckJoin(CRecordFileOps& ops, const std::string& input) {
  // The codec is the byte at offset 4; an input of four bytes or fewer counts as codec 0.
  const uint8_t codec = input.size() > 4 ? static_cast<uint8_t>(input[4]) : 0;
  // Different lengths and seeds make two different pictures, so the search below can tell one from
  // the other.
  const std::string frames[] = {MakeMpeg4Frame(40, 1), MakeMpeg4Frame(50, 2)};
  CZelBuilder main(codec);
  main.AddFrame(frames[0], MakeFileTime(2017, 1, 17, 10, 14, 10));
  main.AddFrame(frames[1], MakeFileTime(2017, 1, 17, 10, 14, 40));
  main.AddSound(std::string(16, 's'), MakeFileTime(2017, 1, 17, 10, 14, 20));
  main.SetTimesFromFrames();
  const std::string mainPath = ops.GetRecordFilePath(kDay, Record(14, "R"));
  const std::string extPath = ops.GetRecordFilePath(kDay, Record(14, "R_01"));
  ops.ClearFileCache();
  if (main.Write(mainPath) != 0 || !m4fuzz::WriteBytes(extPath, input)) return {};
  _struct_file_header before;
  // Taken before the join, as UniteZelData writes into the main file itself.
  if (ops.ReadFileHeader(mainPath, before) != 0) return {};
  const int rc = ops.UniteZelData(mainPath, extPath);
  std::string broken;
  if (rc == 0) {
    ops.ClearFileCache();
    const std::string joined = m4fuzz::ReadBytes(mainPath);
    _struct_file_header after;
    size_t at = 0;
    // Each search starts where the last picture ended, so a swapped pair fails like a lost one.
    // After a miss, at stays npos and the test below reports it.
    for (const std::string& frame : frames) {
      at = joined.find(frame, at);
      if (at == std::string::npos) break;
      at += frame.size();
    }
    if (at == std::string::npos) broken = "a join lost a picture of the main file";
    else if (ops.ReadFileHeader(mainPath, after) != 0 || after.video_count < before.video_count)
      broken = "a join left fewer pictures in the main file's header than it had";
  }
  plat::FileRemove(mainPath);
  plat::FileRemove(extPath);
  return broken;
}

}  // namespace

std::string FuzzRecordFileInput(const uint8_t* data, size_t size) {
  CRecordFileOps ops(plat::SystemFileSystem());
  ops.m_log.m_strModulePath.clear();  // no log files
  // Keeps the repair's folder inside the scratch folder, which is removed when the process ends.
  ops.m_strRepairFolder = m4fuzz::ScratchFolder();
  const _struct_cnt_info record = Record(15, "R");
  const std::string path = ops.GetRecordFilePath(kDay, record);
  if (MakeParentFolders(path, plat::SystemFileSystem()) != 0) return {};
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string broken = CheckRepairs(ops, record, path, input);
  if (broken.empty()) {
    ReadEverything(ops, record, path, input);
    broken = CheckJoin(ops, input);
  }
  plat::FileRemove(path);
  return broken;
}
