// Cost of GetResolutionInfo on a 1920 x 1080 JPEG recording file, as a ratio
// to reading the file's first picture from disk. Both read a file the system
// already holds in memory; the header is in the recording-file cache, as it
// is when the repair driver asks after the file's information.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <memory>
#include <random>
#include <string>

#include "FrameProbe.h"
#include "JpegMaker.h"
#include "Platform.h"
#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "ZelWriter.h"

namespace {

constexpr int kDay = 20170117;

// A store with one recording file per picture size, removed at exit.
class CBenchStore {
 public:
  CBenchStore() {
    std::random_device random;
    m_strRoot = (std::filesystem::temp_directory_path() / ("m4_probe_bench_" + std::to_string(random()))).string();
    std::filesystem::create_directories(m_strRoot);
  }
  ~CBenchStore() {
    std::error_code ignored;
    std::filesystem::remove_all(m_strRoot, ignored);
  }
  // Writes a JPEG recording of ten pictures of the given size; its record.
  _struct_cnt_info AddJpegRecording(int width, int height, int camera) {
    _struct_cnt_info record;
    record.rec_id = "B0001";
    record.cam_id = camera;
    record.hour = 10;
    record.minute = 15;
    m4test::_struct_jpeg_make make;
    make.nWidth = width;
    make.nHeight = height;
    const auto bytes = m4test::MakeJpeg(make);
    const auto picture = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    CZelBuilder builder(kCodecJpeg);
    for (int i = 0; i < 10; ++i) {
      builder.AddFrame(picture, MakeFileTime(2017, 1, 17, 10, 15, 0) + static_cast<FILETIME64>(i) * 1000000ULL);
    }
    builder.SetTimesFromFrames();
    const std::string path = GetRecordPath(m_strRoot, kDay, record.cam_id, record.hour, record.minute, record.rec_id);
    MakeParentFolders(path, plat::SystemFileSystem());
    if (builder.Write(path) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    return record;
  }
  const std::string& Root() const { return m_strRoot; }

 private:
  std::string m_strRoot;
};

CBenchStore& Store() {
  static CBenchStore store;
  return store;
}

const _struct_cnt_info& Record1080() {
  static const _struct_cnt_info record = Store().AddJpegRecording(1920, 1080, 1);
  return record;
}

const _struct_cnt_info& Record480() {
  static const _struct_cnt_info record = Store().AddJpegRecording(640, 480, 2);
  return record;
}

// Opens the file, reads the first video entry and its picture, closes.
void BM_ReadFirstFrame(benchmark::State& state) {
  const std::string path = GetRecordPath(Store().Root(), kDay, Record1080().cam_id, Record1080().hour,
                                         Record1080().minute, Record1080().rec_id);
  for (auto _ : state) {
    plat::CPlatformFile file;
    if (file.Open(path, plat::EOpenMode::Read) != 0) {
      state.SkipWithError("open");
      break;
    }
    uint8_t header[kFileHeaderBytes + kVideoEntryBytes];
    file.ReadAt(0, header, sizeof(header));
    _struct_file_header fileHeader;
    _struct_video_entry entry;
    DecodeFileHeader(header, fileHeader);
    DecodeVideoEntry(header + kFileHeaderBytes, entry);
    std::unique_ptr<uint8_t[]> frame(new uint8_t[(static_cast<size_t>(entry.length) + 1023) / 1024 * 1024]);
    benchmark::DoNotOptimize(file.ReadAt(fileHeader.header_size + entry.offset, frame.get(), entry.length));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReadFirstFrame);

void ProbeLoop(benchmark::State& state, const _struct_cnt_info& record, int expected) {
  CRecordFileOps files(plat::SystemFileSystem());
  files.m_strRepairFolder = Store().Root();
  for (auto _ : state) {
    const int code = GetResolutionInfo(files, record, kDay);
    if (code != expected) {
      state.SkipWithError("unexpected code");
      break;
    }
    benchmark::DoNotOptimize(code);
  }
}

void BM_GetResolutionInfo_Jpeg1920x1080(benchmark::State& state) { ProbeLoop(state, Record1080(), 18); }
BENCHMARK(BM_GetResolutionInfo_Jpeg1920x1080);

// A size without a code: the picture is not decoded.
void BM_GetResolutionInfo_Jpeg640x480(benchmark::State& state) { ProbeLoop(state, Record480(), 0); }
BENCHMARK(BM_GetResolutionInfo_Jpeg640x480);

// Prints the usual table, then each probe's time as a ratio to reading the first frame.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& run : reports) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        m_mapTime[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }
  void PrintRatios() const {
    const auto base = m_mapTime.find("BM_ReadFirstFrame");
    if (base == m_mapTime.end() || base->second.first <= 0 || base->second.second <= 0) {
      return;
    }
    for (const auto& [name, time] : m_mapTime) {
      if (name != base->first) {
        std::printf("%s / BM_ReadFirstFrame: %.1f (real time), %.1f (CPU time)\n", name.c_str(),
                    time.first / base->second.first, time.second / base->second.second);
      }
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> m_mapTime;  // real, CPU
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Record1080();
  Record480();
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
