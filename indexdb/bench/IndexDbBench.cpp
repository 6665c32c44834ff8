// The cost of carrying a day's old values over (reserve01 of every minute,
// then the per-recording rows of GetIdxAndInsert), as a ratio to inserting the
// same minute rows with one prepared statement in one transaction.
//
// A day of N minute rows: 10 cameras, recordings of 50 minutes, and an old
// database of the same day and size whose rows all match.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform.h"
#include "RcvDataBaseManager.h"

namespace {

namespace fs = std::filesystem;
using CClock = std::chrono::steady_clock;

constexpr int kCameras = 10;
constexpr int kMinutesPerRecording = 50;
constexpr int kDay = 20170117;

double Seconds(CClock::time_point a, CClock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct _struct_day {
  std::vector<CCntInfoArray> arCamera;  // minute rows of each camera, as the files give them
  CCntInfoArray arCarried;              // every minute row with its old reserve01
  CResolutionInfoArray arResolution;
  CStartingTypeInfoArray arStartingType;
  CRecIDInfoArray arRecID;
  CRecordingTypeInfoArray arRecordingType;
  CImageQualityInfoArray arImageQuality;
};

_struct_day MakeDay(int rows) {
  _struct_day day;
  const int recordings = rows / kMinutesPerRecording;
  day.arCamera.resize(kCameras);
  for (int r = 0; r < recordings; ++r) {
    const int camera = r % kCameras + 1;
    const int first = (r / kCameras) * kMinutesPerRecording;  // minute of the day
    char recId[32];
    std::snprintf(recId, sizeof recId, "%d%02d%02d00000", kDay, (first / 60) % 24, first % 60);
    for (int m = 0; m < kMinutesPerRecording; ++m) {
      const int minute = first + m;
      _struct_cnt_info c;
      c.rec_id = recId;
      c.cam_id = camera;
      c.hour = (minute / 60) % 24;
      c.minute = minute % 60;
      c.start_time = c.hour * 10000000 + c.minute * 100000;
      c.end_time = c.start_time + 59999;
      c.size = 3000000 + m;
      c.img = 1800;
      day.arCamera[camera - 1].push_back(c);
      c.reserve01 = "R" + std::to_string(minute);
      day.arCarried.push_back(c);
    }
    day.arResolution.push_back({recId, camera, 40});
    day.arStartingType.push_back({recId, camera, 2});
    if (r % 2) day.arRecID.push_back({recId, camera});
    day.arRecordingType.push_back({recId, camera, 1});
    day.arImageQuality.push_back({recId, camera, 12});
  }
  return day;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// Inserts rows into cnt_tb of db with one prepared statement in one transaction.
void InsertMinutes(sqlite3* db, const CCntInfoArray& rows) {
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO cnt_tb (rec_id,cam_id,hour,minute,start_time,end_time,size,img,reserve01) "
                           "VALUES (?,?,?,?,?,?,?,?,?);",
                           -1, &st, nullptr),
        db);
  Check(sqlite3_exec(db, "PRAGMA synchronous=OFF;BEGIN;", nullptr, nullptr, nullptr), db);
  {
    for (const auto& c : rows) {
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, c.rec_id.data(), static_cast<int>(c.rec_id.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 2, c.cam_id);
      sqlite3_bind_int(st, 3, c.hour);
      sqlite3_bind_int(st, 4, c.minute);
      sqlite3_bind_int(st, 5, c.start_time);
      sqlite3_bind_int(st, 6, c.end_time);
      sqlite3_bind_int64(st, 7, c.size);
      sqlite3_bind_int(st, 8, c.img);
      sqlite3_bind_text(st, 9, c.reserve01.data(), static_cast<int>(c.reserve01.size()), SQLITE_STATIC);
      Check(sqlite3_step(st), db);
    }
  }
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(st);
}

sqlite3* CreateDayDataBase(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db);
  Check(sqlite3_exec(db, "PRAGMA encoding='UTF-16le';", nullptr, nullptr, nullptr), db);
  Check(sqlite3_exec(db, ("PRAGMA page_size=4096; PRAGMA synchronous=OFF;" + GetIdxCreateStatement()).c_str(),
                     nullptr, nullptr, nullptr),
        db);
  Check(sqlite3_exec(db, ("PRAGMA page_size=4096; PRAGMA synchronous=OFF;" + GetCntCreateStatement()).c_str(),
                     nullptr, nullptr, nullptr),
        db);
  return db;
}

// The old database of the day: the same minutes with reserve01 values, and
// one valid idx_tb row per recording.
void MakeOldDataBase(const std::string& path, const _struct_day& day) {
  sqlite3* db = CreateDayDataBase(path);
  InsertMinutes(db, day.arCarried);
  Check(sqlite3_exec(db,
                     "INSERT INTO idx_tb (rec_id,active_flg,cam_id,format,date,start_time,end_time,rec_trigger,"
                     "rec_mode,keyword1,keyword2,rec_size,sound,resolution,quality,img_total,interval) "
                     "SELECT rec_id,1,cam_id,1,CAST(substr(rec_id,1,8) AS INTEGER),MIN(start_time),MAX(end_time),4,2,"
                     "'0A1B','',SUM(size),0,40,12,SUM(img),1000 FROM cnt_tb GROUP BY rec_id,cam_id;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_close(db);
}

class CBenchFolder {
 public:
  CBenchFolder() {
    m_path = (fs::temp_directory_path() / ("m4bench-" + std::to_string(plat::GetThreadIdValue()))).string();
    fs::remove_all(m_path);
    fs::create_directories(m_path + "/prog");
    std::ofstream(m_path + "/prog/Mendora4").put('\n');
    // Logs and settings stay in the temporary folder.
    plat::SetModuleFilePathOverride(m_path + "/prog/Mendora4");
    plat::SetRegistryOverride(m_path + "/ZEL4.reg");
  }
  ~CBenchFolder() {
    plat::SetModuleFilePathOverride(std::nullopt);
    plat::SetRegistryOverride(std::nullopt);
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

void BM_CarryOverAndIdx(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  CBenchFolder temp;
  const _struct_day day = MakeDay(rows);
  const std::string oldTemplate = temp.Path() + "/old.db";
  MakeOldDataBase(oldTemplate, day);
  const std::string folder = temp.Path() + "/zel_20170117";
  const std::string live = folder + "/20170117.db";
  const std::string plain = temp.Path() + "/plain.db";

  double merge = 0;
  double insert = 0;
  for (auto _ : state) {
    // Not measured: the day's files as the driver finds them, and the writing
    // of the minute rows.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(oldTemplate, live);
    CRcvDataBaseManager manager(plat::SystemFileSystem());
    if (manager.InitializeDataBase(kDay, folder) != 0) std::abort();
    double seconds = 0;
    for (const auto& camera : day.arCamera) {
      CCntInfoArray minutes = camera;
      auto t0 = CClock::now();
      manager.GetCntReserveFromOldDB(minutes);
      seconds += Seconds(t0, CClock::now());
      if (manager.InsertCNTArray(minutes) != 0) std::abort();
    }
    auto t0 = CClock::now();
    int rc = manager.GetIdxAndInsert(day.arResolution, day.arStartingType, day.arRecID, day.arRecordingType,
                                     day.arImageQuality);
    seconds += Seconds(t0, CClock::now());
    if (rc != 0) std::abort();
    state.SetIterationTime(seconds);
    merge += seconds;

    // The floor: the same rows inserted with one statement in one transaction.
    fs::remove(plain);
    sqlite3* db = CreateDayDataBase(plain);
    sqlite3_close(db);
    auto t1 = CClock::now();
    Check(sqlite3_open_v2(plain.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    InsertMinutes(db, day.arCarried);
    sqlite3_close(db);
    insert += Seconds(t1, CClock::now());
  }
  state.counters["rows"] = rows;
  state.counters["insert_ms"] = insert * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_to_insert"] = merge / insert;
}

BENCHMARK(BM_CarryOverAndIdx)->Arg(25000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
