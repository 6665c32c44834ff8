// The index rebuild of a 200 MB JPEG recording file whose frames all need
// moving, against a plain sequential read of the same file in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "ZelWriter.h"

namespace {

constexpr int kDay = 20170117;
constexpr int kFrames = 2700;          // as many as the header region of a JPEG file holds, nearly
constexpr size_t kFrameBytes = 77672;  // 2700 frames: 200 MiB of video data

// Peak resident memory of the process in MiB (0 where it cannot be read).
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

class CBigRecording {
 public:
  CBigRecording() {
    namespace fs = std::filesystem;
    // M4_BENCH_DIR chooses the folder of the file (default: the temporary folder).
    const char* folder = std::getenv("M4_BENCH_DIR");
    const fs::path base = folder && *folder ? fs::path(folder) : fs::temp_directory_path();
    m_strRoot = (base / ("m4bench-" + std::to_string(plat::GetThreadIdValue()))).string();
    m_ops.m_log.m_strModulePath.clear();
    m_ops.m_strRepairFolder = m_strRoot;
    m_record.rec_id = "R";
    m_record.cam_id = 1;
    m_record.hour = 10;
    m_record.minute = 15;
    m_strPath = m_ops.GetRecordFilePath(kDay, m_record);
    MakeParentFolders(m_strPath, plat::SystemFileSystem());
    const auto frame = std::make_shared<const std::string>(PadJpegToLength(MakeJpegFrame(640, 480, 80), kFrameBytes));
    for (int i = 0; i < kFrames; ++i) {
      m_builder.AddFrame(frame, MakeFileTime(2017, 1, 17, 10, 15, i / 50, (i % 50) * 20));
    }
    m_builder.SetTimesFromFrames();
    // Bytes in front of the first frame: every frame sits later than its table
    // says, so the check fails and the rebuild moves every frame.
    m_builder.m_strDataLead = std::string(4096, 'j');
  }
  ~CBigRecording() {
    std::error_code ec;
    std::filesystem::remove_all(m_strRoot, ec);
  }
  // The damaged file as it lies on the disk when a repair starts: written and
  // flushed, so that no write-back of its making runs during the measurement.
  void WriteDamaged() {
    m_builder.Write(m_strPath);
    plat::FileSync(m_strPath);
  }
  int64_t Size() const { return m_builder.CompleteSize() + static_cast<int64_t>(m_builder.m_strDataLead.size()); }

  CRecordFileOps m_ops{plat::SystemFileSystem()};
  _struct_cnt_info m_record;
  std::string m_strRoot;
  std::string m_strPath;
  CZelBuilder m_builder;
};

CBigRecording& Recording() {
  static CBigRecording recording;
  return recording;
}

// Reads the whole file sequentially in 1 MiB pieces.
int64_t ReadWhole(const std::string& path, std::vector<char>& buffer) {
  plat::CPlatformFile file;
  file.Open(path, plat::EOpenMode::Read);
  int64_t total = 0;
  for (int64_t n; (n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;) total += n;
  return total;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Each iteration writes the damaged file (untimed), reads it once plainly and
// then rebuilds it; the iteration time is the rebuild's, and ratio_to_read is
// the total rebuild time over the total read time of the same iterations.
void BM_RebuildAgainstRead(benchmark::State& state) {
  CBigRecording& r = Recording();
  std::vector<char> buffer(1 << 20);
  double readSeconds = 0;
  double rebuildSeconds = 0;
  for (auto _ : state) {
    r.WriteDamaged();
    r.m_ops.ClearFileCache();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadWhole(r.m_strPath, buffer));
    readSeconds += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    if (r.m_ops.ReconstructZel(r.m_record, kDay) != 0) state.SkipWithError("the rebuild failed");
    const double rebuild = Seconds(t0);
    rebuildSeconds += rebuild;
    state.SetIterationTime(rebuild);
  }
  state.SetBytesProcessed(state.iterations() * r.Size());
  state.counters["read_ms"] = 1000 * readSeconds / static_cast<double>(state.iterations());
  state.counters["ratio_to_read"] = rebuildSeconds / readSeconds;
  state.counters["peak_rss_mb"] = PeakRssMb();
  CRecordFileOps check(plat::SystemFileSystem());
  check.m_log.m_strModulePath.clear();
  if (check.CheckRecordFile(r.m_strPath) != 0) state.SkipWithError("the rebuilt file is not complete");
}

}  // namespace

BENCHMARK(BM_RebuildAgainstRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);
BENCHMARK_MAIN();
