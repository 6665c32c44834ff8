/*
 * Builds a synthetic store of camera recordings that can be repeated from a seed. Cameras are
 * planned first, each with its codec, sound and a few frames; then the days, cameras, hours and
 * minutes are walked in that order, and each minute is planned, written and noted in the manifest.
 * A day may also get an SQLite index made from its planned files, and a settings file can follow
 * at the end. All random choices come from one generator passed along by reference, so the order
 * of the draws is part of the result: an added or moved draw changes what comes after it.
 */
#include "ZelGen.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "IndexRecords.h"
#include "Platform.h"
#include "ZelWriter.h"

namespace {

// A 32-byte MPEG-4 decoder configuration (visual object sequence, visual
// object and video object layer of a 320 x 240 stream), as Debian's ffmpeg
// writes it: ffmpeg -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1
// -c:v mpeg4 -flags +bitexact -f m4v, its first 32 bytes.
const unsigned char kMpeg4Config320x240[32] = {
    0x00, 0x00, 0x01, 0xb0, 0x01, 0x00, 0x00, 0x01, 0xb5, 0x89, 0x13, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x01, 0x20, 0x00, 0xc4, 0x8d, 0x88, 0x00, 0x0d, 0x0a, 0x04, 0x1e, 0x14, 0x43, 0x00, 0x00};

// Dealt out in turn to the damaged files, so nine of them in a row use each entry once. PlanFile
// turns the sound entry into CutShort for a camera without sound.
const EZelDamage kDamageCycle[] = {
    EZelDamage::EndTimeMissing, EZelDamage::CutShort,       EZelDamage::FramesMoved,
    EZelDamage::TrailingBytes,  EZelDamage::CutShortSound,  EZelDamage::FramesExchanged,
    EZelDamage::WrongCheckSum,  EZelDamage::Hopeless,       EZelDamage::Unreadable,
};

// splitmix64: the same numbers on every platform and library.
class CSeededRandom {
 public:
  explicit CSeededRandom(uint64_t seed) : m_nState(seed) {}
  // The state moves by a fixed odd step and wraps at 64 bits; the shifts and multiplications only
  // mix the copy that is returned.
  uint64_t Next() {
    uint64_t z = (m_nState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits and divides by 2^53, so the result is at least 0 and always below 1. A
  // share of 0 therefore never matches in a "less than" test and a share of 1 always does.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  // For n of 0 or less the answer is 0 and no number is drawn, so the sequence does not advance.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t m_nState;
};

struct _struct_camera_plan {
  int nCamera = 0;
  int nCodec = kCodecJpeg;
  bool bSound = false;
  bool bRegistered = true;
  uint8_t nStartingType = 0;
  uint8_t nQuality = 0;
  // Shared pointers let the builders of all files of a camera use the same frame data.
  std::vector<std::shared_ptr<const std::string>> arFrame;  // frames of equal length, used in turn
};

// All five numbers are always passed on; printf ignores those the format does not use. Text beyond
// 63 characters is cut off.
std::string Format(const char* format, int a, int b = 0, int c = 0, int d = 0, int e = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d, e);
  return buffer;
}

std::string Sep() { return std::string(1, plat::kPathSep); }

std::string DayFolder(const std::string& save, int day) { return save + Sep() + Format("zel_%08d", day); }
// Camera 1 at nine o'clock on 20170117 gives save/zel_20170117/00001/09, with the platform's
// separator.
std::string HourFolder(const std::string& save, int day, int camera, int hour) {
  return DayFolder(save, day) + Sep() + Format("%05d", camera) + Sep() + Format("%02d", hour);
}

// Every folder of path, from the top; Windows takes "/" as a separator too.
bool MakeFolders(const std::string& path) {
  // Each separator ends a prefix to create, and i == size() stands for the whole path: "/a/b"
  // gives "/a", then "/a/b". Starting at 1 skips a leading separator, which would give an empty
  // name. An empty path creates nothing and succeeds.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != plat::kPathSep && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    // A bare drive such as "C:" is no folder that could be created.
    if (part.size() == 2 && part[1] == ':') continue;
    int err = plat::FolderCreate(part);
    // Creating a folder can fail for another reason than its existence, for example missing rights
    // in its parent; that is accepted as long as the folder is there.
    if (err != 0 && !plat::IsAlreadyExistsError(err) && plat::GetPathKind(part) != plat::EPathKind::Folder)
      return false;
  }
  return true;
}

// Takes exactly four draws whatever the codec, so a camera's codec does not shift the numbers that
// later cameras and files receive.
void MakeFrames(_struct_camera_plan& cam, const _struct_store_options& o, CSeededRandom& random) {
  const size_t kFrames = 4;
  if (cam.nCodec == kCodecJpeg) {
    std::vector<std::string> jpegs;
    size_t longest = 0;
    for (size_t i = 0; i < kFrames; ++i) {
      jpegs.push_back(MakeJpegFrame(o.nJpegWidth, o.nJpegHeight, 60, static_cast<uint32_t>(random.Next())));
      longest = std::max(longest, jpegs.back().size());
    }
    // Equal lengths, so that frames can be exchanged without a size change.
    for (auto& j : jpegs) cam.arFrame.push_back(std::make_shared<std::string>(PadJpegToLength(j, longest + 64)));
  } else if (cam.nCodec == kCodecMpeg4) {
    for (size_t i = 0; i < kFrames; ++i)
      cam.arFrame.push_back(std::make_shared<std::string>(MakeMpeg4Frame(1200, static_cast<uint32_t>(random.Next()))));
  } else {
    for (size_t i = 0; i < kFrames; ++i)
      cam.arFrame.push_back(
          std::make_shared<std::string>(MakeH264Group(3, 400, static_cast<uint32_t>(random.Next()))));
  }
}

// The builder of one file holding the frames [first, last) of a minute.
CZelBuilder MakeBuilder(const _struct_camera_plan& cam, int day, int hour, int minute, int first, int last,
                        int framesPerMinute, uint8_t recordingType) {
  CZelBuilder b(static_cast<uint8_t>(cam.nCodec));
  const int year = day / 10000, month = day / 100 % 100, dayOfMonth = day % 100;
  const FILETIME64 minuteStart = MakeFileTime(year, month, dayOfMonth, hour, minute, 0, 0);
  // Whole milliseconds, rounded down: 7 frames a minute are 8571 ms apart and the last starts at
  // 51426 ms, still inside the minute.
  const int stepMs = 60000 / framesPerMinute;
  for (int k = first; k < last; ++k) {
    // k counts from the start of the minute, not from first, so the second half of a split minute
    // carries on with the times, frames and sound bytes where the first half stopped. The factor
    // 10000 turns milliseconds into units of 100 ns.
    FILETIME64 t = minuteStart + static_cast<FILETIME64>(k) * static_cast<FILETIME64>(stepMs) * 10000u;
    b.AddFrame(cam.arFrame[static_cast<size_t>(k) % cam.arFrame.size()], t, cam.nCodec == kCodecJpeg ? 0 : 2);
    // The fill byte changes with the frame number, which makes neighbouring sound blocks differ.
    if (cam.bSound) b.AddSound(std::string(320, static_cast<char>(0x55 + k)), t);
  }
  b.SetTimesFromFrames();
  if (cam.nCodec == kCodecMpeg4) {
    b.SetCodecConfig(std::string(reinterpret_cast<const char*>(kMpeg4Config320x240), 32));
  } else if (cam.nCodec != kCodecJpeg) {
    b.SetPictureSize(1920, 1080);
  }
  b.SetExtInfo(2, cam.nStartingType, recordingType, cam.nQuality);
  return b;
}

void ApplyDamage(CZelBuilder& b, EZelDamage damage) {
  // Read before the switch, so the builder needs at least one frame even for None. OptionsInRange
  // asks for two frames a minute, which leaves one in the main file after a split.
  const int64_t frameLength = static_cast<int64_t>(b.m_arFrame.back().data->size());
  switch (damage) {
    case EZelDamage::None: break;
    case EZelDamage::EndTimeMissing: b.m_header.end_time = 0; break;
    case EZelDamage::CutShort:
    case EZelDamage::CutShortSound:
      // The file ends in the middle of its second-to-last frame.
      b.m_llCutSize = b.HeaderSize() + b.VideoLength() - frameLength - frameLength / 2;
      break;
    case EZelDamage::FramesMoved: b.m_strDataLead = std::string(100, '\x5a'); break;
    case EZelDamage::FramesExchanged:
      b.m_strDataLead = std::string(64, '\x5a');
      b.m_arDataOrder.clear();
      // Starts from the natural order 0, 1, 2, 3 and swaps the first two to 1, 0, 2, 3. A file
      // with a single frame keeps its order and only gets the lead bytes.
      for (size_t i = 0; i < b.m_arFrame.size(); ++i) b.m_arDataOrder.push_back(i);
      if (b.m_arDataOrder.size() >= 2) std::swap(b.m_arDataOrder[0], b.m_arDataOrder[1]);
      break;
    case EZelDamage::TrailingBytes: b.m_strTrailing = std::string(777, '\0'); break;
    case EZelDamage::WrongCheckSum: b.m_bWriteCheckSum = false; break;
    case EZelDamage::Hopeless: b.m_header.header_size = b.m_header.codec == kCodecJpeg ? 0x4000 : 0x10000; break;
    case EZelDamage::Unreadable: b.m_llCutSize = 30; break;
  }
}

// ---------------------------------------------------------------- old index

struct _struct_old_recording {
  int nCamera = 0;
  std::string strRecId;
  int nStart = 0;
  int nEnd = 0;
  int64_t llSize = 0;
  int nImages = 0;
  int nSerial = 0;
};

// The calendar day after day (YYYYMMDD).
int NextDay(int day) {
  int y = day / 10000, m = day / 100 % 100, d = day % 100 + 1;
  // A result of 0 means that the date does not exist, which spares a table of month lengths and
  // leap years. 20170228 becomes 20170301, and 20161231 passes through month 13 to 20170101.
  if (MakeFileTime(y, m, d, 0, 0, 0) == 0) {
    d = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return y * 10000 + m * 100 + d;
}

// Reads as HHMMSSmmm without the leading zero: 9:05 with 59000 ms gives 90559000. ms holds the
// seconds too and must stay below 60000.
int TimeNumber(int hour, int minute, int ms) { return hour * 10000000 + minute * 100000 + ms; }

// The recordings of a day's old index, by camera and recording id.
using COldRecordings = std::map<std::pair<int, std::string>, _struct_old_recording>;

// One cnt_tb row per file, each counted in the manifest and added to its
// recording. False at the first row that cannot be written.
bool InsertOldCntRows(sqlite3_stmt* cnt, const std::vector<_struct_generated_file>& files,
                      _struct_store_manifest& manifest, COldRecordings& recordings) {
  int serial = 0;
  for (const auto& f : files) {
    const int start = TimeNumber(f.nHour, f.nMinute, 0);
    const int end = TimeNumber(f.nHour, f.nMinute, 59000);
    // An invented size that differs by minute; it is not the length of the file on disk.
    const int64_t size = 100000 + f.nMinute;
    // A statement that has been stepped must be reset before SQLite accepts new values for it. The
    // old bindings survive a reset, so every column is bound again for each row.
    sqlite3_reset(cnt);
    sqlite3_bind_text(cnt, 1, f.strRecId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(cnt, 2, f.nCamera);
    sqlite3_bind_int(cnt, 3, f.nHour);
    sqlite3_bind_int(cnt, 4, f.nMinute);
    sqlite3_bind_int(cnt, 5, start);
    sqlite3_bind_int(cnt, 6, end);
    sqlite3_bind_int64(cnt, 7, size);
    sqlite3_bind_int(cnt, 8, f.nFrames);
    // The recorder keeps a note with some minutes; only the old index knows it.
    std::string note = (f.nMinute % 2 == 0) ? "note-" + f.strRecId.substr(8) : "";
    // The note leaves out the date part of the id: 20170117090000001 gives "note-090000001". Odd
    // minutes store an empty text, not NULL.
    sqlite3_bind_text(cnt, 9, note.c_str(), -1, SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(cnt) == SQLITE_DONE;
    ++manifest.nOldCntRows;
    // The camera belongs to the key because the id holds only its number modulo 1000: cameras 1
    // and 1001 share their ids.
    auto& r = recordings[{f.nCamera, f.strRecId}];
    if (r.strRecId.empty()) {
      r.nCamera = f.nCamera;
      r.strRecId = f.strRecId;
      r.nStart = start;
      r.nSerial = serial++;
    }
    // Each file overwrites the end, so the files of a recording must arrive in order of time.
    // GenerateStore collects them that way.
    r.nEnd = end;
    r.llSize += size;
    r.nImages += f.nFrames;
    if (!ok) return false;
  }
  return true;
}

// One idx_tb row per recording, each counted in the manifest. False at the
// first row that cannot be written.
bool InsertOldIdxRows(sqlite3_stmt* idx, const COldRecordings& recordings, _struct_store_manifest& manifest) {
  for (const auto& [key, r] : recordings) {
    sqlite3_reset(idx);
    // Every third recording carries a value outside its valid set, so that its
    // row is rebuilt from the files.
    const bool valid = r.nSerial % 3 != 2;
    sqlite3_bind_text(idx, 1, r.strRecId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(idx, 2, 1);
    sqlite3_bind_int(idx, 3, r.nCamera);
    sqlite3_bind_int(idx, 4, 1);                                  // format
    sqlite3_bind_int(idx, 5, std::stoi(r.strRecId.substr(0, 8)));  // date
    sqlite3_bind_int(idx, 6, r.nStart);
    sqlite3_bind_int(idx, 7, r.nEnd);
    // Serial numbers walk through the single-bit values: 13 gives a trigger of 1 << 2 = 4 and a
    // mode of 1 << 6 = 64. The moduli 11 and 7 have no common factor, so 77 recordings show every
    // pairing once.
    sqlite3_bind_int(idx, 8, 1 << (r.nSerial % 11));               // rec_trigger
    sqlite3_bind_int(idx, 9, 1 << (r.nSerial % 7));                // rec_mode
    std::string keyword = Format("%04X", 0xA000 + r.nSerial);
    sqlite3_bind_text(idx, 10, keyword.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(idx, 11, "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(idx, 12, r.llSize);
    sqlite3_bind_int(idx, 13, 0);
    sqlite3_bind_int(idx, 14, 28);
    sqlite3_bind_int(idx, 15, valid ? 12 : 7);                     // quality 7 is outside the valid set
    sqlite3_bind_int(idx, 16, r.nImages);
    sqlite3_bind_int(idx, 17, 10000);
    const bool ok = sqlite3_step(idx) == SQLITE_DONE;
    ++manifest.nOldIdxRows;
    if (!ok) return false;
  }
  return true;
}

int WriteOldIndex(const std::string& path, const std::vector<_struct_generated_file>& files,
                  _struct_store_manifest& manifest, std::string& error) {
  // An index left by an earlier run would make the table creation fail or mix its rows with the
  // new ones.
  plat::FileRemove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = "cannot create " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // A failed open can still hand back a handle that has to be closed; closing a null handle does
    // nothing.
    sqlite3_close(db);
    return -1;
  }
  // Encoding and page size take effect only while the database is still empty, so they come before
  // the tables. The BEGIN stays open beyond this call, so that all rows are committed together at
  // the end and not synced to disk one by one.
  std::string schema = "PRAGMA encoding='UTF-16le'; PRAGMA page_size=4096; BEGIN; " + GetIdxCreateStatement() + " " +
                       GetCntCreateStatement();
  char* message = nullptr;
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("old index schema: ") + (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* cnt = nullptr;
  sqlite3_stmt* idx = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO cnt_tb (" + GetCntColumns() + ") VALUES (" + GetCntPlaceholders() + ")").c_str(),
                     -1, &cnt, nullptr);
  sqlite3_prepare_v2(db, ("INSERT INTO idx_tb (" + GetIdxColumns() + ") VALUES (" + GetIdxPlaceholders() + ")").c_str(),
                     -1, &idx, nullptr);
  COldRecordings recordings;
  // The results of the two prepare calls are judged here: a failed one leaves its statement null.
  // Finalizing a null statement is harmless, so both paths share the clean-up below.
  bool ok = cnt && idx;
  ok = ok && InsertOldCntRows(cnt, files, manifest, recordings);
  ok = ok && InsertOldIdxRows(idx, recordings, manifest);
  // Both statements must be gone before sqlite3_close, which refuses to close a connection that
  // still has some.
  sqlite3_finalize(cnt);
  sqlite3_finalize(idx);
  if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = std::string("old index rows: ") + sqlite3_errmsg(db);
    // Closing with the transaction still open rolls it back, so no partial set of rows is kept.
    sqlite3_close(db);
    return -1;
  }
  sqlite3_close(db);
  return 0;
}

int WriteSettings(const _struct_store_options& o, const std::vector<_struct_camera_plan>& cameras,
                  std::string& error) {
  std::ostringstream ini;
  ini << "[MAIN]\r\nSaveFolder=" << o.strSaveFolder << "\r\nLogFileMax=30\r\n";
  for (const auto& cam : cameras) {
    ini << Format("[CAMERA_%05d]\r\n", cam.nCamera) << "CameraName=Camera " << cam.nCamera << "\r\n"
        << "CamSaveFolder=" << o.strSaveFolder << "\r\n";
    // An unregistered camera still gets its section and folder; only the address line is missing.
    // The remainder keeps the last part below 250, so addresses repeat among more than 250
    // cameras.
    if (cam.bRegistered) ini << "Address=192.0.2." << cam.nCamera % 250 << "\r\n";
  }
  std::string folder = plat::FolderOf(o.strConfigPath);
  if (!folder.empty()) {
    // Drops the separator at the end of the folder. For a file directly below the root this leaves
    // an empty path, which MakeFolders accepts.
    folder.pop_back();
    if (!MakeFolders(folder)) {
      error = "cannot create " + folder;
      return -1;
    }
  }
  plat::CPlatformFile file;
  std::string text = ini.str();
  if (file.Open(o.strConfigPath, plat::EOpenMode::CreateReadWrite) != 0 ||
      !file.Write(text.data(), static_cast<int64_t>(text.size()))) {
    error = "cannot write " + o.strConfigPath;
    return -1;
  }
  return 0;
}

}  // namespace

const char* ZelDamageName(EZelDamage damage) {
  // Has no default, so a compiler can warn when a new kind of damage lacks a name; "?" is left for
  // values outside the enumeration.
  switch (damage) {
    case EZelDamage::None: return "none";
    case EZelDamage::EndTimeMissing: return "end-time-missing";
    case EZelDamage::CutShort: return "cut-short";
    case EZelDamage::CutShortSound: return "cut-short-sound";
    case EZelDamage::FramesMoved: return "frames-moved";
    case EZelDamage::FramesExchanged: return "frames-exchanged";
    case EZelDamage::TrailingBytes: return "trailing-bytes";
    case EZelDamage::WrongCheckSum: return "wrong-checksum";
    case EZelDamage::Hopeless: return "hopeless";
    case EZelDamage::Unreadable: return "unreadable";
  }
  return "?";
}

namespace {

bool OptionsInRange(const _struct_store_options& o) {
  // These limits carry the arithmetic further on: a sum of weights above 0 keeps the codec deal
  // from being empty, 99999 cameras fit the five-digit folder names, and hours may end at 24 but
  // not pass it, so 20 + 4 is accepted and 20 + 5 is not.
  return !(o.nDays < 1 || o.nCameras < 1 || o.nCameras > 99999 || o.nHours < 1 || o.nFirstHour < 0 ||
           o.nFirstHour + o.nHours > 24 || o.nMinutesPerHour < 1 || o.nMinutesPerHour > 60 ||
           o.nRecordingMinutes < 1 || o.nFramesPerMinute < 2 || o.nFramesPerMinute > 600 || o.nUnregistered < 0 ||
           o.nUnregistered > o.nCameras || o.nJpegWeight + o.nMpeg4Weight + o.nH264Weight <= 0 ||
           o.nJpegWeight < 0 || o.nMpeg4Weight < 0 || o.nH264Weight < 0);
}

// Every camera with its codec, sound, registration, values and frames; the
// registered and unregistered ones listed in the manifest.
std::vector<_struct_camera_plan> PlanCameras(const _struct_store_options& o, CSeededRandom& random,
                                             _struct_store_manifest& manifest) {
  std::vector<_struct_camera_plan> cameras;
  // The codec mix is dealt out in turn, from a place the seed chooses, so that
  // every codec with a weight appears once there are enough cameras.
  std::vector<int> deal;
  deal.insert(deal.end(), static_cast<size_t>(o.nJpegWeight), kCodecJpeg);
  deal.insert(deal.end(), static_cast<size_t>(o.nMpeg4Weight), kCodecMpeg4);
  deal.insert(deal.end(), static_cast<size_t>(o.nH264Weight), kCodecH264);
  const int dealStart = random.Below(static_cast<int>(deal.size()));
  for (int c = 1; c <= o.nCameras; ++c) {
    _struct_camera_plan cam;
    cam.nCamera = c;
    // With weights 2, 1 and 1 the deal is JPEG, JPEG, MPEG-4, H.264; a start of 3 gives camera 1
    // H.264, cameras 2 and 3 JPEG and camera 4 MPEG-4.
    cam.nCodec = deal[static_cast<size_t>(c - 1 + dealStart) % deal.size()];
    cam.bSound = random.Unit() < o.dSoundShare;
    // The unregistered cameras are the ones with the highest numbers: of 10 cameras with 3
    // unregistered, 8 to 10 have no registration.
    cam.bRegistered = c <= o.nCameras - o.nUnregistered;
    cam.nStartingType = static_cast<uint8_t>(c % 11);
    static const uint8_t kQualities[] = {0, 1, 2, 10, 12, 15, 19};
    // The 7 must match the length of kQualities.
    cam.nQuality = kQualities[random.Below(7)];
    MakeFrames(cam, o, random);
    (cam.bRegistered ? manifest.arRegistered : manifest.arUnregistered).push_back(c);
    cameras.push_back(std::move(cam));
  }
  return cameras;
}

// The recording file of one minute of a camera: its name, and whether it is
// damaged (and how) or split in two, as the seed decides.
_struct_generated_file PlanFile(const _struct_camera_plan& cam, const _struct_store_options& o, int day, int hour,
                                int minute, const std::string& folder, CSeededRandom& random, size_t& damageTurn) {
  // Rounds down to the start of the recording: minute 17 with recordings of 5 minutes gives 15.
  // Counting starts anew each hour, so a length above 60 makes one recording of the whole hour.
  const int recordingStart = minute - minute % o.nRecordingMinutes;
  char recId[64];
  // Day, hour, start minute, two zeros for the seconds and three camera digits: 20170117, 9, 15
  // and camera 1 give 20170117091500001. Minutes of the same recording share this id.
  std::snprintf(recId, sizeof recId, "%08d%02d%02d00%03d", day, hour, recordingStart, cam.nCamera % 1000);

  _struct_generated_file f;
  f.nDay = day;
  f.nCamera = cam.nCamera;
  f.nHour = hour;
  f.nMinute = minute;
  f.strRecId = recId;
  f.nCodec = cam.nCodec;
  f.bSound = cam.bSound;
  f.nFrames = o.nFramesPerMinute;
  f.strPath = folder + Sep() + Format("%02d_", minute) + f.strRecId + ".zel";

  // A single draw decides both questions, so a file is never damaged and split at once. With
  // shares of 0.1 and 0.05, a draw of 0.07 means damaged, 0.12 split and 0.2 neither.
  const double r = random.Unit();
  if (r < o.dDamagedShare) {
    // The turn is shared by the whole store and moves on only for a damaged file. The turn counts
    // as used even when the next line replaces the kind.
    f.nDamage = kDamageCycle[damageTurn++ % (sizeof kDamageCycle / sizeof kDamageCycle[0])];
    if (f.nDamage == EZelDamage::CutShortSound && !cam.bSound) f.nDamage = EZelDamage::CutShort;
  } else if (r < o.dDamagedShare + o.dExtendedShare) {
    f.bExtended = true;
  }
  return f;
}

// Writes the planned file, damaged as planned; a split one as its main file
// and its extended file "_01".
int WriteGeneratedFile(const _struct_generated_file& f, const std::string& folder, const _struct_camera_plan& cam,
                       const _struct_store_options& o, std::string& error) {
  const int recordingStart = f.nMinute - f.nMinute % o.nRecordingMinutes;
  // Depends on the hour and the start of the recording, not on the minute, so all files of a
  // recording carry the same type: 9 o'clock and start 15 give 24 % 7 = 3.
  const uint8_t recordingType = static_cast<uint8_t>((f.nHour + recordingStart) % 7);
  // An odd count leaves the larger part to the extended file: 5 frames are split into 2 and 3.
  const int split = f.bExtended ? o.nFramesPerMinute / 2 : o.nFramesPerMinute;
  CZelBuilder main = MakeBuilder(cam, f.nDay, f.nHour, f.nMinute, 0, split, o.nFramesPerMinute, recordingType);
  ApplyDamage(main, f.nDamage);
  if (main.Write(f.strPath) != 0) {
    error = "cannot write " + f.strPath;
    return -1;
  }
  if (f.bExtended) {
    // Gets the frame count of the full minute, not of its half, so that the time between frames
    // equals that of the main file.
    CZelBuilder ext = MakeBuilder(cam, f.nDay, f.nHour, f.nMinute, split, o.nFramesPerMinute, o.nFramesPerMinute,
                                  recordingType);
    std::string extPath = folder + Sep() + Format("%02d_", f.nMinute) + f.strRecId + "_01.zel";
    if (ext.Write(extPath) != 0) {
      error = "cannot write " + extPath;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int GenerateStore(const _struct_store_options& o, _struct_store_manifest& manifest, std::string& error) {
  // Cleared before the checks, so a failed call does not leave the entries of an earlier one
  // behind.
  manifest = _struct_store_manifest{};
  if (o.strSaveFolder.empty()) {
    error = "no save folder given";
    return -1;
  }
  if (!OptionsInRange(o)) {
    error = "options out of range";
    return -1;
  }
  const int y = o.nFirstDay / 10000, m = o.nFirstDay / 100 % 100, d = o.nFirstDay % 100;
  if (MakeFileTime(y, m, d, 0, 0, 0) == 0) {
    error = "not a day: " + std::to_string(o.nFirstDay);
    return -1;
  }
  if (!MakeFolders(o.strSaveFolder)) {
    error = "cannot create " + o.strSaveFolder;
    return -1;
  }

  CSeededRandom random(o.nSeed);
  const std::vector<_struct_camera_plan> cameras = PlanCameras(o, random, manifest);

  size_t damageTurn = 0;
  int day = o.nFirstDay;
  for (int dayIndex = 0; dayIndex < o.nDays; ++dayIndex, day = NextDay(day)) {
    // Collected anew for each day, since every day has an index of its own in its day folder.
    std::vector<_struct_generated_file> dayFiles;
    for (const auto& cam : cameras) {
      for (int hour = o.nFirstHour; hour < o.nFirstHour + o.nHours; ++hour) {
        const std::string folder = HourFolder(o.strSaveFolder, day, cam.nCamera, hour);
        if (!MakeFolders(folder)) {
          error = "cannot create " + folder;
          return -1;
        }
        for (int minute = 0; minute < o.nMinutesPerHour; ++minute) {
          const _struct_generated_file f = PlanFile(cam, o, day, hour, minute, folder, random, damageTurn);
          // An error ends the run at once; files already written stay on disk, and the manifest
          // lists the ones completed before it.
          if (WriteGeneratedFile(f, folder, cam, o, error) != 0) return -1;
          dayFiles.push_back(f);
          manifest.arFile.push_back(f);
        }
      }
    }
    if (o.bOldIndex) {
      std::string db = DayFolder(o.strSaveFolder, day) + Sep() + std::to_string(day) + ".db";
      if (WriteOldIndex(db, dayFiles, manifest, error) != 0) return -1;
    }
  }
  if (!o.strConfigPath.empty() && WriteSettings(o, cameras, error) != 0) return -1;
  return 0;
}

// One header line, then one line per planned minute. A split minute appears once, with the path of
// its main file and the frame count of both parts together.
std::string FormatManifest(const _struct_store_manifest& manifest) {
  std::ostringstream out;
  out << "day\tcamera\thour\tminute\trec_id\tcodec\tsound\textended\tdamage\tframes\tpath\n";
  for (const auto& f : manifest.arFile) {
    out << f.nDay << '\t' << f.nCamera << '\t' << f.nHour << '\t' << f.nMinute << '\t' << f.strRecId << '\t'
        << f.nCodec << '\t' << (f.bSound ? 1 : 0) << '\t' << (f.bExtended ? 1 : 0) << '\t' << ZelDamageName(f.nDamage)
        << '\t' << f.nFrames << '\t' << f.strPath << '\n';
  }
  return out.str();
}
