#include <filesystem>
#include <string>

#include "FrameProbe.h"
#include "FuzzTargets.h"
#include "Platform.h"
#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "ZelWriter.h"

namespace {

constexpr int kDay = 20170117;

// The store the inputs are written into, one per process, in memory when the
// system offers a memory file system.
class CFuzzStore {
 public:
  CFuzzStore() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
    m_strRoot = (base / ("m4fuzz-" + std::to_string(plat::GetThreadIdValue()))).string();
    fs::create_directories(m_strRoot, ec);
  }
  ~CFuzzStore() {
    std::error_code ec;
    std::filesystem::remove_all(m_strRoot, ec);
  }
  const std::string& Root() const { return m_strRoot; }

 private:
  std::string m_strRoot;
};

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  plat::CPlatformFile file;
  if (file.Open(path, plat::EOpenMode::CreateReadWrite) != 0) return false;
  return file.Write(data, static_cast<int64_t>(size));
}

_struct_cnt_info Record(int minute, const std::string& recId) {
  _struct_cnt_info record;
  record.rec_id = recId;
  record.cam_id = 3;
  record.hour = 10;
  record.minute = minute;
  return record;
}

}  // namespace

int FuzzRecordFileInput(const uint8_t* data, size_t size) {
  static CFuzzStore store;
  CRecordFileOps ops(plat::SystemFileSystem());
  ops.m_log.m_strModulePath.clear();  // no log files
  ops.m_strRepairFolder = store.Root();
  const _struct_cnt_info record = Record(15, "R");
  const std::string path = ops.GetRecordFilePath(kDay, record);
  if (MakeParentFolders(path, plat::SystemFileSystem()) != 0 || !WriteBytes(path, data, size)) return 0;

  // Check and information, repairing where the information asks for it.
  ops.CheckRecordFile(path);
  _struct_cnt_info info = record;
  ops.GetCNTInfo(kDay, info);
  ops.GetSoundInfo(record, kDay);
  ops.GetStartingTypeInfo(record, kDay);
  ops.GetRecordingTypeInfo(record, kDay);
  ops.GetImageQualityInfo(record, kDay);
  GetResolutionInfo(ops, record, kDay);

  // The repair straight on the original bytes, whatever the check says.
  WriteBytes(path, data, size);
  ops.ClearFileCache();
  // Frame probing on the original bytes: the first JPEG picture, or the MPEG-4
  // configuration, of an unchecked file.
  GetResolutionInfo(ops, record, kDay);
  ops.ReconstructZel(record, kDay);
  ops.CheckRecordFile(path);
  std::string start, end, total;
  ops.GetDataInfo(path, "20170117101500000", "20170117101559999", start, end, total);

  // The input as the next minute's file of a recording, and as time text.
  WriteBytes(path, data, size);
  CRecordFileOps::GetFirstZeroSecondTime(path, false, plat::SystemFileSystem());
  CRecordFileOps::GetFirstZeroSecondTime(path, true, plat::SystemFileSystem());
  if (size >= 17) {
    FILETIME64 time = 0;
    TextToFileTime(std::string(reinterpret_cast<const char*>(data), 17), time);
  }

  // The input as an extended file joined into a valid main file of its codec.
  const uint8_t codec = size > 4 ? data[4] : 0;
  CZelBuilder main(codec);
  main.AddFrame(MakeMpeg4Frame(40, 1), MakeFileTime(2017, 1, 17, 10, 14, 10));
  main.AddFrame(MakeMpeg4Frame(50, 2), MakeFileTime(2017, 1, 17, 10, 14, 40));
  main.AddSound(std::string(16, 's'), MakeFileTime(2017, 1, 17, 10, 14, 20));
  main.SetTimesFromFrames();
  const std::string mainPath = ops.GetRecordFilePath(kDay, Record(14, "R"));
  const std::string extPath = ops.GetRecordFilePath(kDay, Record(14, "R_01"));
  if (main.Write(mainPath) == 0 && WriteBytes(extPath, data, size)) ops.UniteZelData(mainPath, extPath);

  plat::FileRemove(path);
  plat::FileRemove(mainPath);
  plat::FileRemove(extPath);
  return 0;
}
