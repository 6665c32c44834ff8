// The repair of one generated day (14 cameras, every minute of the day or of
// six hours, mixed codecs, 1 % damaged, an old index), from a warm page
// cache, against an I/O floor measured in the same run on the same store:
// open every recording file and read its header region (which holds the
// tables) once.
//
// Counters: floor_ms, rebuild_ms, ratio (rebuild / floor), files, and the
// process's peak resident memory so far (peak_rss_mb). The store is written
// to a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform.h"
#include "RecordFileFormat.h"
#include "RecoverCommon.h"
#include "RecoverProcess.h"
#include "ZelGen.h"

namespace {

namespace fs = std::filesystem;

double CpuMs(bool bSystem) {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const timeval& t = bSystem ? usage.ru_stime : usage.ru_utime;
  return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

// CPU time of the calling thread: the rebuild's own walk runs on it, so the
// rebuild time less this is the time the walk waited.
double ThreadCpuMs() {
  timespec t = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double PeakRssMb() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Reads every byte of every file below folder once, so that both measured
// passes find the store in the page cache.
void WarmPageCache(const std::string& folder) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    plat::CPlatformFile file;
    if (file.Open(entry.path().string(), plat::EOpenMode::Read) != 0) continue;
    while (file.Read(buffer.data(), static_cast<int64_t>(buffer.size())) > 0) {
    }
  }
}

// The floor: each recording file opened once, its header region read once.
int64_t ReadHeaderRegions(const std::vector<std::string>& paths) {
  std::vector<uint8_t> region(kMaxHeaderSize);
  int64_t bytes = 0;
  for (const std::string& path : paths) {
    plat::CPlatformFile file;
    if (file.Open(path, plat::EOpenMode::Read) != 0) continue;
    uint8_t header[kFileHeaderBytes];
    if (file.ReadAt(0, header, kFileHeaderBytes) != kFileHeaderBytes) continue;
    _struct_file_header h;
    DecodeFileHeader(header, h);
    const int64_t size = std::min<int64_t>(h.header_size, kMaxHeaderSize);
    bytes += file.ReadAt(0, region.data(), size);
  }
  return bytes;
}

void BM_RebuildDay(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  const std::string root =
      (fs::temp_directory_path() / ("m4bench-" + std::to_string(::getpid()) + "-" + std::to_string(hours))).string();
  fs::remove_all(root);
  fs::create_directories(root + "/prog");
  plat::SetModuleFilePathOverride(root + "/prog/Mendora4");
  { plat::CPlatformFile f; f.Open(root + "/prog/Mendora4", plat::EOpenMode::CreateReadWrite); }
  plat::SetRegistryOverride(root + "/ZEL4.reg");
  SetConfigPath(root + "/prog/etc/config4.ini");

  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root + "/store");
    _struct_store_options o;
    o.strSaveFolder = root + "/store";
    o.strConfigPath = g_strConfigPath;
    o.nSeed = 2017;
    o.nDays = 1;
    o.nCameras = 14;
    o.nUnregistered = 0;
    o.nFirstHour = 0;
    o.nHours = hours;
    o.nMinutesPerHour = 60;
    o.nRecordingMinutes = 5;
    o.nFramesPerMinute = 6;
    o.nJpegWidth = 160;
    o.nJpegHeight = 120;
    o.dDamagedShare = 0.01;
    o.dExtendedShare = 0.0;
    _struct_store_manifest manifest;
    std::string error;
    if (GenerateStore(o, manifest, error) != 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::vector<std::string> paths;
    for (const auto& f : manifest.arFile) paths.push_back(f.strPath);
    WarmPageCache(o.strSaveFolder);

    const double u0 = CpuMs(false), s0 = CpuMs(true);
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadHeaderRegions(paths));
    auto t1 = std::chrono::steady_clock::now();
    const double u1 = CpuMs(false), s1 = CpuMs(true);

    CRecoverProcess process;
    process.SetItems({{o.nFirstDay, 0, "", 0, 0}});
    _struct_run_options runOptions;
    runOptions.settingsFile = CSettingsFile::Program();
    process.BeginRun(o.strSaveFolder, {0}, runOptions);
    state.ResumeTiming();
    auto t2 = std::chrono::steady_clock::now();
    const double u2 = CpuMs(false), s2 = CpuMs(true), c2 = ThreadCpuMs();
    process.DoRecover();
    auto t3 = std::chrono::steady_clock::now();
    const double u3 = CpuMs(false), s3 = CpuMs(true), c3 = ThreadCpuMs();
    state.counters["rebuild_walk_cpu"] = c3 - c2;
    state.counters["floor_user"] = u1 - u0;
    state.counters["floor_sys"] = s1 - s0;
    state.counters["rebuild_user"] = u3 - u2;
    state.counters["rebuild_sys"] = s3 - s2;
    state.PauseTiming();
    if (!process.GetItem(0).bDone) state.SkipWithError("the day was not rebuilt");

    const double floorMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double rebuildMs = std::chrono::duration<double, std::milli>(t3 - t2).count();
    state.counters["files"] = static_cast<double>(paths.size());
    state.counters["floor_ms"] = floorMs;
    state.counters["rebuild_ms"] = rebuildMs;
    state.counters["ratio"] = rebuildMs / floorMs;
    state.counters["rebuild_us_per_file"] = rebuildMs * 1000.0 / static_cast<double>(paths.size());
    state.counters["peak_rss_mb"] = PeakRssMb();
    state.ResumeTiming();
  }
  fs::remove_all(root);
  plat::SetModuleFilePathOverride(std::nullopt);
  plat::SetRegistryOverride(std::nullopt);
}

// 14 cameras x 60 minutes x 6 hours = 5,040 files; x 24 hours = 20,160 files.
BENCHMARK(BM_RebuildDay)->Arg(6)->Arg(24)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
