// Joining an extended recording file into its main file.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "FaultFileSystem.h"
#include "RecFileTestUtil.h"

using namespace rftest;

namespace {

// The access mode as the system keeps it: Windows has only the read-only
// attribute, which stands for the owner's write bit.
std::filesystem::perms AccessOf(std::filesystem::perms mode) {
#ifdef _WIN32
  return mode & std::filesystem::perms::owner_write;
#else
  return mode;
#endif
}

struct _struct_decoded {
  std::string bytes;
  _struct_file_header header;
  CVideoTable video;
  CAudioTable audio;
  _struct_data_size dataSize;
};

_struct_decoded Decode(const std::string& bytes) {
  _struct_decoded d;
  d.bytes = bytes;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  DecodeFileHeader(p, d.header);
  size_t pos = kFileHeaderBytes;
  for (int i = 0; i < d.header.video_count; ++i, pos += kVideoEntryBytes) {
    d.video.emplace_back();
    DecodeVideoEntry(p + pos, d.video.back());
  }
  for (int i = 0; i < d.header.audio_count; ++i, pos += kAudioEntryBytes) {
    d.audio.emplace_back();
    DecodeAudioEntry(p + pos, d.audio.back());
  }
  DecodeDataSize(p + pos, d.dataSize);
  return d;
}

// One block the joined file must hold: its time and its bytes.
struct _struct_block {
  FILETIME64 time;
  std::string data;
};

std::vector<_struct_block> Frames(const CZelBuilder& b) {
  std::vector<_struct_block> r;
  for (const auto& f : b.m_arFrame) r.push_back({f.time, *f.data});
  return r;
}

std::vector<_struct_block> Sounds(const CZelBuilder& b) {
  std::vector<_struct_block> r;
  for (const auto& s : b.m_arSound) r.push_back({s.time, *s.data});
  return r;
}

// Expected blocks in time order, main first on a tie (the extended one dropped).
std::vector<_struct_block> Merge(const std::vector<_struct_block>& a, const std::vector<_struct_block>& b) {
  std::vector<_struct_block> r;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].time == b[j].time) {
      r.push_back(a[i++]);
      ++j;
    } else if (a[i].time < b[j].time) {
      r.push_back(a[i++]);
    } else {
      r.push_back(b[j++]);
    }
  }
  r.insert(r.end(), a.begin() + static_cast<long>(i), a.end());
  r.insert(r.end(), b.begin() + static_cast<long>(j), b.end());
  return r;
}

CZelBuilder JpegAt(const std::vector<int>& halfSeconds, int soundsPerFrame, uint32_t seed) {
  CZelBuilder b(kCodecJpeg);
  for (int h : halfSeconds) {
    b.AddFrame(MakeJpegFrame(32, 24, 60, seed + static_cast<uint32_t>(h)), At(h / 2, (h % 2) * 500));
    for (int k = 0; k < soundsPerFrame; ++k) {
      b.AddSound(std::string(64 + static_cast<size_t>(h), static_cast<char>('A' + (seed + h) % 26)),
                 At(h / 2, (h % 2) * 500 + 100));
    }
  }
  b.SetTimesFromFrames();
  b.SetExtInfo(2, 1, 1, 1);
  return b;
}

std::vector<int> Halves(int from, int to, int step = 1) {
  std::vector<int> r;
  for (int h = from; h < to; h += step) r.push_back(h);
  return r;
}

struct JoinCase {
  const char* name;
  std::function<CZelBuilder()> main;
  std::function<CZelBuilder()> ext;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

const JoinCase kJoinCases[] = {
    {"ExtendedIsACopyOfMain", [] { return JpegAt(Halves(0, 6), 1, 0); }, [] { return JpegAt(Halves(0, 6), 1, 0); }},
    {"HalvesOfTheMinute", [] { return JpegAt(Halves(0, 60), 0, 0); }, [] { return JpegAt(Halves(60, 120), 0, 100); }},
    {"Interleaved", [] { return JpegAt(Halves(0, 20, 2), 1, 0); }, [] { return JpegAt(Halves(1, 20, 2), 2, 50); }},
    {"TiesDropTheExtendedEntry", [] { return JpegAt({0, 2, 3, 6}, 1, 0); },
     [] { return JpegAt({1, 2, 6, 7}, 1, 40); }},
    {"MainSoundOnly", [] { return JpegAt(Halves(0, 8), 1, 0); }, [] { return JpegAt(Halves(8, 12), 0, 9); }},
    {"ExtendedSoundOnly", [] { return JpegAt(Halves(4, 8), 0, 0); }, [] { return JpegAt(Halves(0, 4), 3, 9); }},
    {"Mpeg4WithConfig",
     [] {
       CZelBuilder b = MakeGroupRecording(kCodecMpeg4, 4, 1, 2);
       b.SetCodecConfig(std::string("\0\0\1\xB0\1config", 11));
       return b;
     },
     [] {
       CZelBuilder b = MakeGroupRecording(kCodecMpeg4, 3, 1, 1);
       for (auto& f : b.m_arFrame) f.time += 45000000;  // 4.5 s later
       b.SetTimesFromFrames();
       return b;
     }},
};

class JoinCases : public ::testing::TestWithParam<JoinCase> {};

}  // namespace

TEST_P(JoinCases, JoinsInTimeOrder) {
  m4test::CTempFolder temp;
  const std::string mainPath = temp / "41_R.zel";
  const std::string extPath = temp / "41_R_01.zel";
  const CZelBuilder main = GetParam().main();
  const CZelBuilder ext = GetParam().ext();
  ASSERT_EQ(main.Write(mainPath), 0);
  ASSERT_EQ(ext.Write(extPath), 0);
  namespace fs = std::filesystem;
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(mainPath, mode);

  CRecordFileOps ops(plat::SystemFileSystem());
  ASSERT_EQ(ops.ReadFileIndex(mainPath), 0);
  ASSERT_EQ(ops.UniteZelData(mainPath, extPath), 0);
  EXPECT_TRUE(ops.m_fileCache.path.empty());
  EXPECT_FALSE(plat::PathExists(extPath));
  EXPECT_EQ(m4test::SortedNames(temp.Path()), std::vector<std::string>{"41_R.zel"});
  EXPECT_EQ(AccessOf(fs::status(mainPath).permissions()), AccessOf(mode));

  const _struct_decoded j = Decode(m4test::ReadFile(mainPath));
  const auto frames = Merge(Frames(main), Frames(ext));
  const auto sounds = Merge(Sounds(main), Sounds(ext));
  const int64_t L = main.HeaderSize();
  ASSERT_EQ(j.video.size(), frames.size());
  int64_t offset = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(j.video[k].time, frames[k].time);
    EXPECT_EQ(j.video[k].offset, offset);
    ASSERT_EQ(j.video[k].length, static_cast<int32_t>(frames[k].data.size()));
    EXPECT_TRUE(j.bytes.compare(static_cast<size_t>(L + offset), frames[k].data.size(), frames[k].data) == 0);
    offset += j.video[k].length;
  }
  const int64_t V = offset;
  ASSERT_EQ(j.audio.size(), sounds.size());
  offset = 0;
  for (size_t k = 0; k < sounds.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(j.audio[k].time, sounds[k].time);
    EXPECT_EQ(j.audio[k].offset, offset);
    ASSERT_EQ(j.audio[k].length, static_cast<int32_t>(sounds[k].data.size()));
    EXPECT_TRUE(j.bytes.compare(static_cast<size_t>(L + V + offset), sounds[k].data.size(), sounds[k].data) == 0);
    offset += j.audio[k].length;
  }
  EXPECT_EQ(j.dataSize.video_size, V);
  EXPECT_EQ(j.dataSize.audio_size, offset);
  EXPECT_EQ(static_cast<int64_t>(j.bytes.size()), L + V + offset);
  EXPECT_EQ(j.header.start_time, std::min(main.m_header.start_time, ext.m_header.start_time));
  EXPECT_EQ(j.header.end_time, std::max(main.m_header.end_time, ext.m_header.end_time));
  EXPECT_EQ(0, std::memcmp(j.header.codec_config, main.m_header.codec_config, 32));
  // The extension block is not carried over; the checksum is right.
  const auto* p = reinterpret_cast<const uint8_t*>(j.bytes.data());
  EXPECT_EQ(p[L - 36], 0);
  EXPECT_EQ(GetLe32(p + L - 4), ByteSum(p, static_cast<size_t>(L - 4)));
  CRecordFileOps fresh(plat::SystemFileSystem());
  EXPECT_EQ(fresh.CheckRecordFile(mainPath), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinCases, ::testing::ValuesIn(kJoinCases),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

namespace {

#ifdef _WIN32
// Windows: a file that another program holds open, sharing reading only,
// cannot be replaced.
plat::CPlatformFile g_immutableHolder;
bool SetImmutable(const std::string& path, bool bOn) {
  if (!bOn) {
    g_immutableHolder.Close();
    return true;
  }
  return g_immutableHolder.Open(path, plat::EOpenMode::AppendDenyWrite) == 0;
}
#else
// Marks a file immutable, so that even the owner cannot replace it. False
// when the system does not offer it here.
bool SetImmutable(const std::string& path, bool bOn) {
  const std::string command = std::string("chattr ") + (bOn ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}
#endif

// The log line of a main file that refused to be replaced (it cannot even
// be opened for writing, so the join does not start: a failure of the disk
// for the join, or a file another program holds), with the system's error.
bool HasReplaceError(const std::string& log, const std::string& mainPath, const std::string& extPath) {
#ifdef _WIN32
  const int errors[] = {5, 32};  // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION
#else
  const int errors[] = {1};  // EPERM
#endif
  for (int err : errors) {
    for (const char* line : {"{3009}UniteZelData() Replace Error [err:",
                             "{3300}UniteZelData() Main File Not Writable, Both Kept [err:"}) {
      if (log.find(line + std::to_string(err) + "][path:" + mainPath + "][ext_path:" + extPath +
                   "][CAMERA_00003]") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

class JoinFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pOps = std::make_unique<CRecordFileOps>(plat::SystemFileSystem());
    m_pOps->m_nLogCamera = 3;
  }
  void Write(const CZelBuilder& main, const CZelBuilder& ext) {
    // Both files are made anew: what the object read of the earlier ones is
    // forgotten, as the driver forgets it after each day.
    m_pOps->ForgetReads();
    ASSERT_EQ(main.Write(m_strMain), 0);
    ASSERT_EQ(ext.Write(m_strExt), 0);
    std::filesystem::permissions(m_strMain, m_mainMode);
    m_strMainBytes = m4test::ReadFile(m_strMain);
    m_strExtBytes = m4test::ReadFile(m_strExt);
  }
  std::string LogText() {
    const std::string folder = m_sandbox.ProgramFolder() + "logs/recover/";
    std::string all;
    for (const auto& name : m4test::SortedNames(folder)) all += m4test::ReadFile(folder + name);
    return all;
  }
  m4test::CSandbox m_sandbox;
  m4test::CTempFolder m_temp;
  std::unique_ptr<CRecordFileOps> m_pOps;
  std::string m_strMain = m_temp / "41_R.zel";
  std::string m_strExt = m_temp / "41_R_01.zel";
  std::string m_strMainBytes;
  const std::filesystem::perms m_mainMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read;
  std::string m_strExtBytes;
};

}  // namespace

TEST_F(JoinFailure, UnreadableExtendedFileIsDeletedAndMainKept) {
  Write(JpegAt(Halves(0, 4), 1, 0), JpegAt(Halves(4, 8), 1, 0));
  m4test::WriteFile(m_strExt, "short");
  EXPECT_EQ(m_pOps->UniteZelData(m_strMain, m_strExt), -1);
  EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strMainBytes);
  EXPECT_FALSE(plat::PathExists(m_strExt));
  EXPECT_EQ(m4test::SortedNames(m_temp.Path()), std::vector<std::string>{"41_R.zel"});
}

TEST_F(JoinFailure, LargerExtendedFileTakesTheMainName) {
  // The extended file's last frame lies beyond its end: the data copy fails,
  // and the file with more entries (120 against 80) is kept under the main name.
  CZelBuilder main = JpegAt(Halves(0, 40), 1, 0);
  CZelBuilder ext = JpegAt(Halves(40, 100), 1, 7);
  ext.m_arFrame.back().table_length = 1 << 20;
  Write(main, ext);
  EXPECT_EQ(m_pOps->UniteZelData(m_strMain, m_strExt), -1);
  EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strExtBytes);
  EXPECT_FALSE(plat::PathExists(m_strExt));
  EXPECT_EQ(AccessOf(std::filesystem::status(m_strMain).permissions()), AccessOf(m_mainMode));
  EXPECT_EQ(m4test::SortedNames(m_temp.Path()), std::vector<std::string>{"41_R.zel"});
}

TEST_F(JoinFailure, RefusesWhatCannotBeJoined) {
  struct Case {
    const char* name;
    std::function<void(CZelBuilder&, CZelBuilder&)> damage;
  } cases[] = {
      // The extended file's data would be read at the wrong places.
      {"OtherHeaderSize", [](CZelBuilder&, CZelBuilder& e) { e.m_header.header_size = 16384; }},
      // A count the file cannot hold reserves nothing.
      {"HugeCount", [](CZelBuilder&, CZelBuilder& e) { e.m_optAudioCount = 400000000; }},
      {"NegativeCount", [](CZelBuilder&, CZelBuilder& e) { e.m_optVideoCount = -3; }},
      {"NegativeLength", [](CZelBuilder&, CZelBuilder& e) { e.m_arFrame[0].table_length = -20; }},
      {"HugeLength", [](CZelBuilder&, CZelBuilder& e) { e.m_arFrame[0].table_length = 0x7FFFFFFF; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZelBuilder main = JpegAt(Halves(0, 8), 1, 0);
    CZelBuilder ext = JpegAt(Halves(8, 12), 0, 3);
    c.damage(main, ext);
    Write(main, ext);
    EXPECT_EQ(m_pOps->UniteZelData(m_strMain, m_strExt), -1);
    EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strMainBytes);
    EXPECT_FALSE(plat::PathExists(m_strExt));
    EXPECT_EQ(m4test::SortedNames(m_temp.Path()), std::vector<std::string>{"41_R.zel"});
  }
}

TEST_F(JoinFailure, JoinedTablesMustFitTheHeaderRegion) {
  // 2000 + 1000 JPEG entries do not fit in 65536 bytes.
  const auto frame = std::make_shared<const std::string>(MakeJpegFrame(8, 8));
  CZelBuilder main(kCodecJpeg);
  CZelBuilder ext(kCodecJpeg);
  for (int i = 0; i < 2000; ++i) main.AddFrame(frame, At(0) + static_cast<uint64_t>(i) * 20000);
  for (int i = 0; i < 1000; ++i) ext.AddFrame(frame, At(0) + static_cast<uint64_t>(i) * 20000 + 10000);
  main.SetTimesFromFrames();
  ext.SetTimesFromFrames();
  Write(main, ext);
  EXPECT_EQ(m_pOps->UniteZelData(m_strMain, m_strExt), -1);
  EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strMainBytes);
  EXPECT_EQ(m4test::SortedNames(m_temp.Path()), std::vector<std::string>{"41_R.zel"});
}

TEST_F(JoinFailure, FailedReplacementKeepsBothFiles) {
  for (bool bExtLarger : {false, true}) {
    SCOPED_TRACE(bExtLarger);
    CZelBuilder main = JpegAt(Halves(0, bExtLarger ? 4 : 40), 1, 0);
    CZelBuilder ext = JpegAt(Halves(40, 100), 1, 7);
    if (bExtLarger) ext.m_arFrame.back().table_length = 1 << 20;  // the join itself fails
    Write(main, ext);
    if (!SetImmutable(m_strMain, true)) GTEST_SKIP() << "immutable files are not available here";
    const int result = m_pOps->UniteZelData(m_strMain, m_strExt);
    SetImmutable(m_strMain, false);
    // A file that cannot be written fails the join as the disk would; on
    // Windows the immutable file is one another program holds: no join.
    EXPECT_TRUE(result == kRecordFileDiskFailed || result == -1) << result;
    EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strMainBytes);
    EXPECT_TRUE(m4test::ReadFile(m_strExt) == m_strExtBytes);
    EXPECT_EQ(m4test::SortedNames(m_temp.Path()), (std::vector<std::string>{"41_R.zel", "41_R_01.zel"}));
    EXPECT_TRUE(HasReplaceError(LogText(), m_strMain, m_strExt)) << LogText();
  }
}

// A call of the join that fails (the disk full at any write of the joined
// file, no temporary file, no flush) leaves both inputs as they were, however
// many entries each holds.
TEST_F(JoinFailure, FailedCallsOnTheFilesKeepBothInputs) {
  for (bool bExtLarger : {false, true}) {
    CZelBuilder main = JpegAt(Halves(0, bExtLarger ? 4 : 12), 1, 0);
    CZelBuilder ext = JpegAt(Halves(12, bExtLarger ? 30 : 16), 1, 7);
    Write(main, ext);
    const std::string mainBytes = m_strMainBytes, extBytes = m_strExtBytes;
    // The calls of an undisturbed join, counted; the inputs are put back before each case.
    m4test::CFaultFileSystem counting;
    {
      CRecordFileOps ops(counting);
      ASSERT_EQ(ops.UniteZelData(m_strMain, m_strExt), 0);
    }
    ASSERT_GT(counting.Count(plat::EFsCall::Write), 2);
    std::vector<std::pair<plat::EFsCall, int>> points = {{plat::EFsCall::MakeTemp, 1}, {plat::EFsCall::Sync, 1}};
    for (int nth = 1; nth <= counting.Count(plat::EFsCall::Write); ++nth) points.push_back({plat::EFsCall::Write, nth});
    for (const auto& [kind, nth] : points) {
      SCOPED_TRACE(std::string(bExtLarger ? "larger extended file, " : "") + plat::FsCallName(kind) + " #" +
                   std::to_string(nth));
      m4test::WriteFile(m_strMain, mainBytes);
      m4test::WriteFile(m_strExt, extBytes);
      m4test::CFaultFileSystem failing;
      failing.FailAt(kind, nth, plat::DiskFullError());
      CRecordFileOps ops(failing);
      EXPECT_EQ(ops.UniteZelData(m_strMain, m_strExt), kRecordFileDiskFailed);
      EXPECT_TRUE(failing.FaultHit());
      EXPECT_TRUE(m4test::ReadFile(m_strMain) == mainBytes);
      EXPECT_TRUE(m4test::ReadFile(m_strExt) == extBytes);
      EXPECT_EQ(m4test::SortedNames(m_temp.Path()), (std::vector<std::string>{"41_R.zel", "41_R_01.zel"}));
    }
  }
}

namespace {

// Another program that appends to one file while the join writes its
// joined copy: the bytes go to the end of target at the join's first write.
class CWriterDuringJoin : public plat::CFileSystem {
 public:
  CWriterDuringJoin(std::string target, std::string bytes)
      : m_strTarget(std::move(target)), m_strBytes(std::move(bytes)) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    if (!m_bDone && call.nKind == plat::EFsCall::Write) {
      m_bDone = true;
      m4test::WriteFile(m_strTarget, m4test::ReadFile(m_strTarget) + m_strBytes);
    }
    return raw();
  }

 private:
  std::string m_strTarget;
  std::string m_strBytes;
  bool m_bDone = false;
};

}  // namespace

// What the join read of an input is no longer all it holds when another
// program writes to it meanwhile: neither file is replaced or removed (the
// frames written meanwhile stay), the joined copy goes, and the log says why.
TEST_F(JoinFailure, KeepsBothFilesWhileAnotherProgramWritesOne) {
  for (const bool bMainGrows : {true, false}) {
    SCOPED_TRACE(bMainGrows ? "the main file grows" : "the extended file grows");
    const std::string grown(700, '\x33');
    CWriterDuringJoin writer(bMainGrows ? m_strMain : m_strExt, grown);
    m_pOps = std::make_unique<CRecordFileOps>(writer);
    m_pOps->m_nLogCamera = 3;
    Write(JpegAt(Halves(0, 8), 1, 0), JpegAt(Halves(8, 12), 0, 3));
    EXPECT_EQ(m_pOps->UniteZelData(m_strMain, m_strExt), -1);
    EXPECT_TRUE(m4test::ReadFile(m_strMain) == m_strMainBytes + (bMainGrows ? grown : ""));
    EXPECT_TRUE(m4test::ReadFile(m_strExt) == m_strExtBytes + (bMainGrows ? "" : grown));
    EXPECT_EQ(m4test::SortedNames(m_temp.Path()), (std::vector<std::string>{"41_R.zel", "41_R_01.zel"}));
    EXPECT_NE(LogText().find("{3009}UniteZelData() Replace Error [err:" + std::to_string(plat::BusyError()) +
                             "][path:" + m_strMain + "][ext_path:" + m_strExt + "]"),
              std::string::npos)
        << LogText();
    m_pOps.reset();  // before the file system it holds goes
  }
}

TEST(CopyFileData, CopiesOnlyWhatTheSourceHolds) {
  m4test::CTempFolder temp;
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  m4test::WriteFile(temp / "src", content);
  plat::CPlatformFile src, dst;
  ASSERT_EQ(src.Open(temp / "src", plat::EOpenMode::Read), 0);
  ASSERT_EQ(dst.Open(temp / "dst", plat::EOpenMode::CreateReadWrite), 0);
  EXPECT_EQ(CRecordFileOps::CopyFileData(static_cast<int64_t>(content.size()) - 5, dst, 10, src, 5), 0);
  EXPECT_EQ(CRecordFileOps::CopyFileData(6, dst, 0, src, static_cast<int64_t>(content.size()) - 5), -1);
  EXPECT_EQ(CRecordFileOps::CopyFileData(-1, dst, 0, src, 0), -1);
  EXPECT_EQ(CRecordFileOps::CopyFileData(0x7FFFFFFFFFFFLL, dst, 0, src, 0), -1);
  EXPECT_EQ(CRecordFileOps::CopyFileData(0, dst, 0, src, 0), 0);
  dst.Close();
  const std::string copied = m4test::ReadFile(temp / "dst");
  EXPECT_TRUE(copied == std::string(10, '\0') + content.substr(5));
}
