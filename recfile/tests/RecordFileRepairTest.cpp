// Repair of recording files in place.
#include <functional>

#include "FaultFileSystem.h"
#include "RecFileTestUtil.h"
#include "RecordFileReplace.h"

using namespace rftest;

namespace {

// Goes both into GetRecordFilePath and into ReconstructZel; the two must agree, or the repair
// would look for the file in another place than the test wrote it.
constexpr int kDay = 20170117;

// What the bytes behind the last video block must be after the repair: no bytes, the builder's
// sound unchanged, zeros of the same length, or the builder's sound with its last 100 bytes
// zeroed.
enum class ESound { None, Kept, Zeroed, TailZeroed };

// One damaged file and what the repair must make of it. With expected other than 0 the test stops
// once the file is found unchanged, so the fields after expected are not looked at.
struct RepairCase {
  const char* name;
  std::function<CZelBuilder()> make;
  int expected;
  // Builder frames whose time the repaired table holds, in order, and the
  // frames whose data sits behind each entry (empty: the same frames).
  std::vector<size_t> times;
  // Differs from times where an entry keeps one frame's time but ends up in front of another
  // frame's bytes.
  std::vector<size_t> data;
  ESound sound;
  // True where the header region is written anew, which loses the extension block; false where
  // that region must stay the same up to its checksum.
  bool bRegionRewritten;
  // The entries' data is compared with what the file held there before.
  bool bDataInPlace = false;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

// Indexes from from up to but not including to, without those in skip: Range(0, 6, {3}) gives 0,
// 1, 2, 4, 5.
std::vector<size_t> Range(size_t from, size_t to, std::vector<size_t> skip = {}) {
  std::vector<size_t> r;
  for (size_t i = from; i < to; ++i) {
    if (std::find(skip.begin(), skip.end(), i) == skip.end()) r.push_back(i);
  }
  return r;
}

CZelBuilder Jpeg(int frames, int sounds) { return MakeJpegRecording(frames, sounds, 48, 32); }

CZelBuilder Group(uint8_t codec, int entries, int pictures, int sounds) {
  return MakeGroupRecording(codec, entries, pictures, sounds);
}

// Frames 1 and 2 of equal length with different bytes.
CZelBuilder JpegEqualPair() {
  CZelBuilder b = Jpeg(4, 2);
  // Both frames come from this one picture and get comments of three letters each, so their
  // lengths match while their bytes differ. Their times stay those of the original recording.
  const std::string base = MakeJpegFrame(48, 32, 70, 9);
  b.m_arFrame[1].data = std::make_shared<const std::string>(AddJpegComment(base, "one"));
  b.m_arFrame[2].data = std::make_shared<const std::string>(AddJpegComment(base, "two"));
  return b;
}

CZelBuilder RealMpeg4(const std::string& lead) {
  std::string config;
  // The split also fills config, so it has to run before SetCodecConfig.
  const auto vops = SplitElementaryStream(ReadTestData("stream.m4v"), kMpeg4VopMarker, &config);
  CZelBuilder b(kCodecMpeg4);
  b.SetCodecConfig(config);
  for (size_t i = 0; i < vops.size(); ++i) b.AddFrame(vops[i], At(static_cast<int>(i)));
  b.SetTimesFromFrames();
  b.m_strDataLead = lead;
  return b;
}

CZelBuilder RealH264(const std::string& lead) {
  CZelBuilder b(kCodecH264Alt);
  const auto groups = SplitElementaryStream(ReadTestData("stream.h264"), kH264IntraAudMarker);
  for (size_t i = 0; i < groups.size(); ++i) b.AddFrame(groups[i], At(static_cast<int>(i)), 3);
  // A third group, so that a marker follows the stream's last one.
  b.AddFrame(MakeH264Group(4, 50, 7), At(5), 3);
  b.SetTimesFromFrames();
  b.SetPictureSize(96, 64);
  b.m_strDataLead = lead;
  return b;
}

// As m_strDataLead it makes the stored frames lie elsewhere than the table says, so the repair has
// to find them by their content.
const std::string kLead(1000, 'j');

// Indexes count from 0, so entry 11 in a case's name is frame 10 here. A damage must be enough for
// CheckRecordFile to refuse the file, since the test asserts this before it repairs.
const RepairCase kRepairCases[] = {
    {"EndTimeOnly",
     [] {
       // The start is expected to move forward to the first frame's time, and the zero end to
       // become the last frame's time. The sound stays, as no video block moves.
       CZelBuilder b = Jpeg(5, 2);
       b.m_header.start_time -= 20000000;  // two seconds before the first frame
       b.m_header.end_time = 0;
       return b;
     },
     0, Range(0, 5), {}, ESound::Kept, true},
    {"CutInEntry11",
     [] {
       CZelBuilder b = Jpeg(20, 0);
       // The file ends 100 bytes into frame 10, so frames 0 to 9 are the last ones held whole and
       // the table shrinks from 20 entries to 10.
       b.m_llCutSize = b.FrameFilePos(10) + 100;
       return b;
     },
     0, Range(0, 10), {}, ESound::None, true},
    {"CutInEntry11WithSound",
     [] {
       CZelBuilder b = Jpeg(20, 3);
       b.m_llCutSize = b.FrameFilePos(10) + 100;
       return b;
     },
     0, Range(0, 10), {}, ESound::Zeroed, true},
    {"SoundTailMissing",
     [] {
       CZelBuilder b = Jpeg(5, 3);
       // The video is whole and the last 100 bytes of sound are lost. They come back as zeros, so
       // the table still fits and the header region need not be rewritten.
       b.m_llCutSize = b.CompleteSize() - 100;
       return b;
     },
     0, Range(0, 5), {}, ESound::TailZeroed, false},
    {"TrailingBytes",
     [] {
       CZelBuilder b = Jpeg(5, 0);
       // Twelve bytes more than the tables account for; they must be gone afterwards, which the
       // ESound::None check shows by finding nothing behind the video.
       b.m_strTrailing = std::string(12, 't');
       return b;
     },
     0, Range(0, 5), {}, ESound::None, false},
    {"FirstEntryBeyondTheEnd",
     [] {
       CZelBuilder b = Jpeg(5, 0);
       b.m_header.end_time = 0;
       // Ten bytes of the first frame leave no whole entry to keep, so the repair fails and must
       // not touch the file.
       b.m_llCutSize = b.FrameFilePos(0) + 10;
       return b;
     },
     -1, {}, {}, ESound::None, false},
    {"ExtraPicturesOutOfRange",
     [] {
       CZelBuilder b = Group(kCodecH264, 4, 2, 0);
       b.m_arFrame[2].extra_pictures = 100;
       b.m_header.end_time = 0;
       return b;
     },
     -1, {}, {}, ESound::None, false},
    {"EntryYearOutOfRange",
     [] {
       CZelBuilder b = Jpeg(3, 0);
       b.m_arFrame[1].time = MakeFileTime(2000, 12, 31, 23, 59, 59);
       b.m_header.end_time = 0;
       return b;
     },
     -1, {}, {}, ESound::None, false},
    {"OtherCodecSizeOnly",
     [] {
       CZelBuilder b = Group(kCodecH264, 3, 1, 0);
       b.m_header.codec = 5;
       // Entry 1 stays although its bytes are damaged, hence the comparison with the bytes the
       // file held before instead of the builder's frame.
       b.m_arDamaged = {1};  // no frame check for this codec
       b.m_strTrailing = "xyz";
       return b;
     },
     0, Range(0, 3), {}, ESound::None, false, true},
    {"JpegAllFramesMove",
     [] {
       CZelBuilder b = Jpeg(6, 2);
       b.m_strDataLead = kLead;
       return b;
     },
     0, Range(0, 6), {}, ESound::Zeroed, true},
    {"JpegLargeFileAllFramesMove",
     [] {
       // Frames cross the scan window's edges; one is larger than half of it.
       CZelBuilder b = Jpeg(40, 3);
       // Lengths run from 60000 to 98883 bytes, apart from frame 17 with 700000, which brings the
       // video to about 3.8 million bytes.
       for (size_t i = 0; i < b.m_arFrame.size(); ++i) {
         const size_t length = i == 17 ? 700000 : 60000 + 997 * i;
         b.m_arFrame[i].data = std::make_shared<const std::string>(PadJpegToLength(*b.m_arFrame[i].data, length));
       }
       b.m_strDataLead = kLead;
       return b;
     },
     0, Range(0, 40), {}, ESound::Zeroed, true},
    {"JpegFrameOverwritten",
     [] {
       CZelBuilder b = Jpeg(6, 0);
       b.m_header.end_time = 0;
       // Frame 3 can no longer be recognised and drops out; the other five keep their own times,
       // so a lost frame must not shift the times behind it.
       b.m_arDamaged = {3};
       return b;
     },
     0, Range(0, 6, {3}), {}, ESound::None, true},
    {"JpegEmbeddedThumbnail",
     [] {
       CZelBuilder b = Jpeg(5, 0);
       // A whole small JPEG inside frame 2 brings start and end markers of its own. The frame is
       // expected to be given up, while its neighbours are still matched correctly.
       b.m_arFrame[2].data =
           std::make_shared<const std::string>(EmbedJpegThumbnail(MakeJpegFrame(48, 32, 70, 2), MakeJpegFrame(8, 8)));
       b.m_strDataLead = kLead;
       return b;
     },
     0, Range(0, 5, {2}), {}, ESound::None, true},
    {"JpegEqualLengthsExchanged",
     [] {
       CZelBuilder b = JpegEqualPair();
       // The two blocks are stored in exchanged order and their lengths cannot tell them apart.
       // Times stay in order, so entry 1 keeps frame 1's time but holds frame 2's bytes.
       b.m_arDataOrder = {0, 2, 1, 3};
       b.m_strDataLead = kLead;
       return b;
     },
     0, Range(0, 4), {0, 2, 1, 3}, ESound::Zeroed, true},
    {"Mpeg4Entry7Shortened",
     [] {
       CZelBuilder b = Group(kCodecMpeg4, 12, 1, 2);
       // Entry 6 is lost as damaged. The last one, 11, is lost too, as no marker follows to show
       // where it ends, which leaves ten of the twelve.
       b.m_arShortened = {{6, 30}};
       return b;
     },
     0, Range(0, 11, {6}), {}, ESound::Zeroed, true},
    {"H264Entry7Shortened",
     [] {
       CZelBuilder b = Group(kCodecH264, 12, 5, 0);
       b.m_arShortened = {{6, 30}};
       return b;
     },
     0, Range(0, 11, {6}), {}, ESound::None, true},
    {"Mpeg4RealStreamMoved", [] { return RealMpeg4(kLead); }, 0, Range(0, 7), {}, ESound::None, true},
    {"H264RealStreamMoved", [] { return RealH264(std::string(333, '\x11')); }, 0, Range(0, 2), {}, ESound::None,
     true},
    {"NothingFoundInTheData",
     [] {
       CZelBuilder b = Group(kCodecMpeg4, 3, 1, 0);
       b.m_header.end_time = 0;
       b.m_arDamaged = {0, 1, 2};
       return b;
     },
     -1, {}, {}, ESound::None, false},
};

class RepairCases : public ::testing::TestWithParam<RepairCase> {
 protected:
  // The repair folder lies inside the sandbox, and m_record stays the same throughout, so the path
  // the test asks for is the one the repair works on.
  void SetUp() override {
    m_pOps = std::make_unique<CRecordFileOps>(plat::SystemFileSystem());
    m_pOps->m_strRepairFolder = m_sandbox.Root() + "/store";
    m_record.rec_id = "R";
    m_record.cam_id = 3;
    m_record.hour = 10;
    m_record.minute = 15;
  }
  m4test::CSandbox m_sandbox;
  std::unique_ptr<CRecordFileOps> m_pOps;
  _struct_cnt_info m_record;
};

}  // namespace

// Writes the case's file where the repair expects it, repairs it, then reads it back with a second
// object and compares entries, times, sound and checksum with the builder's frames.
TEST_P(RepairCases, Repairs) {
  const RepairCase& c = GetParam();
  const CZelBuilder b = c.make();
  const std::string path = m_pOps->GetRecordFilePath(kDay, m_record);
  m4test::MakeFolders(plat::FolderOf(path));
  ASSERT_EQ(b.Write(path), 0);
  const std::string before = m4test::ReadFile(path);
  ASSERT_NE(m_pOps->CheckRecordFile(path), 0);

  ASSERT_EQ(m_pOps->ReconstructZel(m_record, kDay), c.expected);
  // The index read before the repair no longer describes the file, so it must not stay cached,
  // whether the repair succeeded or not.
  EXPECT_TRUE(m_pOps->m_fileCache.path.empty());
  const std::string after = m4test::ReadFile(path);
  if (c.expected != 0) {
    EXPECT_TRUE(after == before) << "a failed repair that wrote nothing left the file changed";
    return;
  }

  // A new object has nothing cached, so the table below comes from the file itself. It must
  // outlive video and h, which refer into its cache.
  CRecordFileOps fresh(plat::SystemFileSystem());
  ASSERT_EQ(fresh.CheckRecordFile(path), 0);
  const CVideoTable& video = *fresh.m_fileCache.video_table;
  const _struct_file_header& h = fresh.m_fileCache.header;
  const int64_t L = h.header_size;
  const std::vector<size_t>& data = c.data.empty() ? c.times : c.data;
  ASSERT_EQ(video.size(), c.times.size());
  for (size_t k = 0; k < video.size(); ++k) {
    SCOPED_TRACE(k);
    const _struct_zel_frame& expectTime = b.m_arFrame[c.times[k]];
    EXPECT_EQ(video[k].time, expectTime.time);
    EXPECT_EQ(video[k].extra_pictures, expectTime.extra_pictures);
    // One branch yields a temporary, so the whole expression does, and binding it to a const
    // reference keeps it alive until the end of this pass.
    const std::string& expectData = c.bDataInPlace ? before.substr(static_cast<size_t>(L + video[k].offset),
                                                                   b.m_arFrame[data[k]].data->size())
                                                   : *b.m_arFrame[data[k]].data;
    ASSERT_EQ(video[k].length, static_cast<int32_t>(expectData.size()));
    EXPECT_TRUE(after.compare(static_cast<size_t>(L + video[k].offset), expectData.size(), expectData) == 0);
  }
  // The start may move later but never earlier: in EndTimeOnly it goes two seconds forward to the
  // first frame.
  EXPECT_EQ(h.start_time, std::max(b.m_header.start_time, video.front().time));
  // A zero end is replaced by the last entry's time; another end is only ever lowered. In
  // CutInEntry11 it falls from the time of frame 19 to that of frame 9.
  EXPECT_EQ(h.end_time, b.m_header.end_time == 0 ? video.back().time
                                                 : std::min(b.m_header.end_time, video.back().time));

  // Sound blocks keep their entries; their data is kept or silenced.
  const int64_t V = EntryEnd(video.back().offset, video.back().length);
  std::string sound;
  for (const auto& s : b.m_arSound) sound += *s.data;
  const std::string stored = after.substr(static_cast<size_t>(L + V));
  switch (c.sound) {
    case ESound::None: EXPECT_EQ(stored.size(), 0u); break;
    case ESound::Kept: EXPECT_TRUE(stored == sound); break;
    case ESound::Zeroed: EXPECT_TRUE(stored == std::string(sound.size(), '\0')); break;
    case ESound::TailZeroed:
      // The 100 is the number of bytes SoundTailMissing cuts off; the two must change together.
      EXPECT_TRUE(stored == sound.substr(0, sound.size() - 100) + std::string(100, '\0'));
      break;
  }

  // The extension block survives unless the region was rewritten; the sum is right.
  EXPECT_EQ(fresh.m_fileCache.ext.version, c.bRegionRewritten ? 0 : b.m_ext.version);
  const auto* bytes = reinterpret_cast<const uint8_t*>(after.data());
  EXPECT_EQ(GetLe32(bytes + L - 4), ByteSum(bytes, static_cast<size_t>(L - 4)));
  if (c.bRegionRewritten && !b.m_arSound.empty()) {
    _struct_data_size size;
    // The size record follows the tables without a gap, so its place depends on the repaired entry
    // count: with a dropped video entry it moves up by kVideoEntryBytes.
    DecodeDataSize(bytes + kFileHeaderBytes + video.size() * kVideoEntryBytes + b.m_arSound.size() * kAudioEntryBytes,
                   size);
    EXPECT_EQ(size.video_size, V);
    EXPECT_EQ(size.audio_size, static_cast<int32_t>(sound.size()));
  }
  if (!c.bRegionRewritten) {
    // The last four bytes are left out because they hold the checksum, which was compared with a
    // fresh sum above.
    EXPECT_TRUE(after.compare(0, static_cast<size_t>(L - 4), before, 0, static_cast<size_t>(L - 4)) == 0);
  }
}

// Each write, truncation, sync and rename of the repair (of the file or of
// its working copy) failed in turn: the repair gives up with the file kept
// as it was (not for deletion), and the next repair makes it what an
// undisturbed repair makes of it.
TEST_P(RepairCases, AFailedWriteKeepsTheFileForTheNextRepair) {
  const RepairCase& repair = GetParam();
  if (repair.expected != 0) GTEST_SKIP() << "no repair to interrupt";
  const CZelBuilder builder = repair.make();
  const std::string path = m_pOps->GetRecordFilePath(kDay, m_record);
  m4test::MakeFolders(plat::FolderOf(path));
  ASSERT_EQ(builder.Write(path), 0);
  const std::string before = m4test::ReadFile(path);
  // This undisturbed repair gives the bytes that the later repairs, made after a failure, must
  // reproduce exactly.
  ASSERT_EQ(m_pOps->ReconstructZel(m_record, kDay), 0);
  const std::string repaired = m4test::ReadFile(path);

  // The file, or its hidden working copy beside it.
  const std::string copyPrefix = HiddenTempPrefix(plat::NameOf(path));
  auto isCopy = [&](const std::string& other) {
    return plat::FolderOf(other) == plat::FolderOf(path) && plat::IsTempFileName(plat::NameOf(other), copyPrefix);
  };
  // The filter limits the counted calls to writing ones on the file or its working copy, so a
  // number picks the same step in each run. Calls without a path are passed over before the
  // pointer is read.
  m4test::CFaultFileSystem fileSystem(plat::SystemFileSystem(), [&](const plat::_struct_fs_call& call) {
    return m4test::CFaultFileSystem::IsWritingCall(call) && call.pPath && (*call.pPath == path || isCopy(*call.pPath));
  });
  CRecordFileOps failing(fileSystem);
  failing.m_strRepairFolder = m_pOps->m_strRepairFolder;
  m4test::WriteFile(path, before);
  // With no failure set, this run counts the calls; the loop then fails them one by one, from 1 to
  // count.
  ASSERT_EQ(failing.ReconstructZel(m_record, kDay), 0);
  const int count = fileSystem.Calls();
  ASSERT_GT(count, 2);
  for (int point = 1; point <= count; ++point) {
    m4test::WriteFile(path, before);
    failing.ForgetReads();  // the file written anew by the test, not by another program meanwhile
    fileSystem.FailAt(point, plat::DiskFullError());
    EXPECT_EQ(failing.ReconstructZel(m_record, kDay), kRecordFileDiskFailed);
    // The trace comes after the repair because the name of the failed call is known only once it
    // has failed.
    SCOPED_TRACE(fileSystem.Failed());
    EXPECT_TRUE(plat::IsDiskFullError(failing.LastDiskError()));
    EXPECT_TRUE(m4test::ReadFile(path) == before);
    // The working copy must be gone as well, or hidden files would pile up beside the recording
    // with each failed attempt.
    EXPECT_EQ(m4test::SortedNames(plat::FolderOf(path)), std::vector<std::string>{plat::NameOf(path)});
    CRecordFileOps next(plat::SystemFileSystem());
    next.m_strRepairFolder = m_pOps->m_strRepairFolder;
    EXPECT_EQ(next.ReconstructZel(m_record, kDay), 0);
    EXPECT_TRUE(m4test::ReadFile(path) == repaired);
  }
  std::printf("%d calls of the repair failed in turn\n", count);
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RepairCases, ::testing::ValuesIn(kRepairCases),
                         [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

TEST(MoveFileData, MovesOverlappingBlocksEitherWay) {
  m4test::CTempFolder temp;
  std::string content;
  // The slow term i / 251 breaks the pattern's period of 256: byte 0 is 0 but byte 256 is 1, so
  // data misplaced by a multiple of 256 is noticed too.
  for (int i = 0; i < 4 * 1024 * 1024 + 17; ++i) content += static_cast<char>(i * 7 + i / 251);
  // The first two moves overlap in all but 1000 bytes. Moving down needs copying from the front
  // and moving up from the back, or source bytes would be overwritten before they are read. The
  // others check a block that stays in place and an empty one.
  struct Case {
    int64_t destination, source, length;
  } cases[] = {{0, 1000, 3 * 1024 * 1024}, {1000, 0, 3 * 1024 * 1024}, {5, 5, 100}, {10, 20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    m4test::WriteFile(temp / "f", content);
    {
      plat::CPlatformFile file;
      ASSERT_EQ(file.Open(temp / "f", plat::EOpenMode::ReadWrite), 0);
      // An arbitrary position, to show that the move puts the file position back where the caller
      // had it.
      ASSERT_TRUE(file.Seek(77));
      ASSERT_EQ(CRecordFileOps::MoveFileData(file, c.destination, c.source, c.length), 0);
      EXPECT_EQ(file.Tell(), 77);
    }
    std::string expected = content;
    // Taken from the untouched content, so the destination must hold the source as it was before
    // the move, and the bytes outside it must not change.
    expected.replace(static_cast<size_t>(c.destination), static_cast<size_t>(c.length),
                     content.substr(static_cast<size_t>(c.source), static_cast<size_t>(c.length)));
    EXPECT_TRUE(m4test::ReadFile(temp / "f") == expected);
  }
  plat::CPlatformFile file;
  ASSERT_EQ(file.Open(temp / "f", plat::EOpenMode::ReadWrite), 0);
  // Only 10 of the 100 bytes asked for exist behind this source position, so the move must report
  // failure instead of moving a part as success.
  EXPECT_EQ(CRecordFileOps::MoveFileData(file, 0, static_cast<int64_t>(content.size()) - 10, 100), -1);
}
