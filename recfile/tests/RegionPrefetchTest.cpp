// Reading ahead: what a caller is handed equals a read of the file at that
// point, and nothing read before a change of the caller's is handed over.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RecFileTestUtil.h"
#include "RegionPrefetch.h"
#include "RegionReader.h"

using namespace rftest;

namespace {

// The region as a read of the file right now gives it.
_struct_file_region ReadNow(const std::string& path) {
  _struct_file_region region;
  plat::CPlatformFile file;
  int64_t guess = kMaxHeaderSize;
  if (file.Open(path, plat::EOpenMode::Read) == 0) ReadFileRegion(file, region, guess);
  return region;
}

// What a reader keeps of a region is what it keeps of a read right now.
bool SameRegion(const _struct_file_region& got, const _struct_file_region& full) {
  _struct_file_region kept;
  KeepHeaderTablesAndExtension(full, kept);
  return got.llFileSize == kept.llFileSize && got.llBytes == kept.llBytes &&
         std::equal(kept.bytes.begin(), kept.bytes.begin() + kept.llBytes, got.bytes.begin()) &&
         got.llTailAt == kept.llTailAt && got.tail == kept.tail;
}

// Files of different kinds and lengths: recordings of each codec, one whose
// header region is longer than the first read, an empty file, a short one and
// a name with no file.
class RegionPrefetch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      const std::string path = m_temp / (std::to_string(100 + i) + ".zel");
      m_arPath.push_back(path);
      switch (i % 5) {
        case 0: ASSERT_EQ(MakeJpegRecording(1 + i % 7, i % 3).Write(path), 0); break;
        case 1: ASSERT_EQ(MakeGroupRecording(kCodecMpeg4, 2 + i % 5).Write(path), 0); break;
        case 2: ASSERT_EQ(MakeGroupRecording(kCodecH264, 3, 4).Write(path), 0); break;
        case 3: m4test::WriteFile(path, i == 3 ? std::string() : std::string(40, 'x')); break;
        default:
          if (i != 24) {
            ASSERT_EQ(MakeJpegRecording(2).Write(path), 0);
          }
          break;
      }
    }
  }
  m4test::CTempFolder m_temp;
  std::vector<std::string> m_arPath;
};

// Waits (up to ten seconds) until the reader is past the first count files.
bool WaitUntilRead(CRegionPrefetch& prefetch, size_t count) {
  for (int i = 0; i < 10000 && prefetch.ReadSoFar() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return prefetch.ReadSoFar() >= count;
}

// A file system whose opens wait until nWanted of them are open at once
// (should that not happen within half a minute, no open waits any more); it
// tells the most that were open together.
class CGatheringFileSystem final : public plat::CFileSystem {
 public:
  explicit CGatheringFileSystem(int nWanted) : m_nWanted(nWanted) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    if (call.nKind != plat::EFsCall::Open) return raw();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nMost = std::max(m_nMost, ++m_nOpening);
    m_cvGathered.notify_all();
    const auto gathered = [this] { return m_bGaveUp || m_nMost >= m_nWanted; };
    if (!m_cvGathered.wait_for(lock, std::chrono::seconds(30), gathered)) m_bGaveUp = true;
    --m_nOpening;
    lock.unlock();
    return raw();
  }
  int Most() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nMost;
  }

 private:
  const int m_nWanted;
  std::mutex m_mutex;
  std::condition_variable m_cvGathered;
  int m_nOpening = 0;
  int m_nMost = 0;
  bool m_bGaveUp = false;
};

}  // namespace

TEST_F(RegionPrefetch, KeepsManyReadsInFlightAndHandsOverEachRegionInTheCallersOrder) {
  // Eight readers: the opens meet eight at a time, as a disk or a network
  // store serves them.
  CGatheringFileSystem fileSystem(8);
  CRegionPrefetch prefetch(fileSystem, m_arPath, CRegionPrefetch::kDefaultAhead, CRegionPrefetch::kDefaultMaxBytes,
                           8);
  ASSERT_TRUE(WaitUntilRead(prefetch, m_arPath.size()));
  EXPECT_EQ(fileSystem.Most(), 8);
  for (size_t i = 0; i < m_arPath.size(); ++i) {
    SCOPED_TRACE(m_arPath[i]);
    _struct_file_region region;
    ASSERT_EQ(prefetch.Take(m_arPath[i], region), i != 24);  // no such file
    if (i != 24) {
      EXPECT_TRUE(SameRegion(region, ReadNow(m_arPath[i])));
    }
  }
}

TEST_F(RegionPrefetch, HandsOverWhatAReadGivesInTheCallersOrder) {
  // Every other file with a value: its size as read.
  CPrefetchList list;
  for (size_t i = 0; i < m_arPath.size(); ++i) list.Add(m_arPath[i], i % 2 == 0);
  auto sizeAsRead = [](const std::string&, const _struct_file_region& region, CRegionReader&) {
    return static_cast<int>(region.llFileSize);
  };
  // A window of three files: the reader waits for the caller again and again.
  CRegionPrefetch prefetch(plat::SystemFileSystem(), list, sizeAsRead, 3);
  for (size_t i = 0; i < m_arPath.size(); ++i) {
    SCOPED_TRACE(m_arPath[i]);
    ASSERT_TRUE(WaitUntilRead(prefetch, i + 1));
    prefetch.Settle(m_arPath[i]);
    _struct_file_region region;
    const bool bTaken = prefetch.Take(m_arPath[i], region);
    EXPECT_EQ(bTaken, i != 24);  // no such file
    if (!bTaken) continue;
    EXPECT_EQ(region.path, m_arPath[i]);
    EXPECT_TRUE(SameRegion(region, ReadNow(m_arPath[i])));
    EXPECT_EQ(region.nValue, i % 2 == 0 ? static_cast<int>(ReadNow(m_arPath[i]).llFileSize) : -1);
    // Once only, and never for a file the caller has gone past.
    EXPECT_FALSE(prefetch.Take(m_arPath[i], region));
    if (i > 0) {
      EXPECT_FALSE(prefetch.Take(m_arPath[i - 1], region));
    }
  }
  _struct_file_region region;
  EXPECT_FALSE(prefetch.Take(m_temp / "not-listed.zel", region));
}

TEST_F(RegionPrefetch, NothingReadBeforeACallersChangeIsHandedOver) {
  // Sixteen files ahead of the caller at most: up to file 17 at first.
  CRegionPrefetch prefetch(plat::SystemFileSystem(), m_arPath, 16);
  // Coming to file 2 gives up 0 and 1.
  ASSERT_TRUE(WaitUntilRead(prefetch, 3));
  prefetch.Settle(m_arPath[2]);
  _struct_file_region region;
  EXPECT_FALSE(prefetch.Take(m_arPath[0], region));
  // Read, then changed by the caller: never handed over.
  ASSERT_EQ(MakeJpegRecording(5).Write(m_arPath[2]), 0);
  prefetch.Forget(m_arPath[2]);
  EXPECT_FALSE(prefetch.Take(m_arPath[2], region));
  // A file beyond the reader's reach, given up and changed, is never read.
  prefetch.Forget(m_arPath[30]);
  ASSERT_EQ(MakeJpegRecording(6).Write(m_arPath[30]), 0);
  // A caller ahead of the reader reads the file itself; the reader goes on
  // after it and hands over nothing in between.
  prefetch.Settle(m_arPath[20]);
  EXPECT_FALSE(prefetch.Take(m_arPath[20], region));
  EXPECT_FALSE(prefetch.Take(m_arPath[10], region));
  ASSERT_TRUE(WaitUntilRead(prefetch, 32));
  EXPECT_FALSE(prefetch.Take(m_arPath[30], region));
  EXPECT_TRUE(prefetch.Take(m_arPath[31], region));
  EXPECT_TRUE(SameRegion(region, ReadNow(m_arPath[31])));
}

TEST_F(RegionPrefetch, StopsWithTheReaderWaitingOrReading) {
  for (size_t ahead : {1u, 64u}) {
    CRegionPrefetch prefetch(plat::SystemFileSystem(), m_arPath, ahead);
    std::this_thread::yield();
  }
  CRegionPrefetch empty(plat::SystemFileSystem(), std::vector<std::string>{});
  _struct_file_region region;
  EXPECT_FALSE(empty.Take(m_arPath[0], region));
}

TEST(PrefetchList, GivesBackEveryPathAsAddedWhateverTheyShare) {
  // Paths that share less and less (down to nothing), one that is the start
  // of another, an empty one and one listed twice.
  const std::vector<std::string> paths = {
      "/store/zel_20170117/00001/10/00_a.zel", "/store/zel_20170117/00001/10/01_a.zel",
      "/store/zel_20170117/00001/11/00_a.zel", "/store/zel_20170117/00002/10/00_b.zel",
      "/store/zel_20170117/00002",             "/other/x.zel",
      "",                                      "relative/y.zel",
      "/store/zel_20170117/00001/10/00_a.zel",
  };
  CPrefetchList list;
  for (size_t i = 0; i < paths.size(); ++i) list.Add(paths[i], i % 3 == 0);
  ASSERT_EQ(list.Size(), paths.size());
  EXPECT_EQ(list.Prefix(), "");
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(list.Path(i), paths[i]);
    EXPECT_EQ(list.WithValue(i), i % 3 == 0);
  }
  CPrefetchList sameFolder{{paths[0], true}, {paths[1], false}, {paths[2], false}};
  EXPECT_EQ(sameFolder.Prefix(), "/store/zel_20170117/00001/1");
  EXPECT_EQ(sameFolder.Rest(2), "1/00_a.zel");
  EXPECT_EQ(sameFolder.Path(1), paths[1]);
}

TEST_F(RegionPrefetch, FindsEachFileByItsPathWhereverTheFilesLie) {
  // Files of two folders and a name outside both: each is found by its path.
  m4test::CTempFolder other;
  const std::vector<std::string> paths = {m_arPath[0], other / "a.zel", m_arPath[1], other / "b.zel"};
  ASSERT_EQ(MakeJpegRecording(2).Write(paths[1]), 0);
  ASSERT_EQ(MakeGroupRecording(kCodecH264, 2).Write(paths[3]), 0);
  CRegionPrefetch prefetch(plat::SystemFileSystem(), paths, 8);
  ASSERT_TRUE(WaitUntilRead(prefetch, paths.size()));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    _struct_file_region region;
    ASSERT_TRUE(prefetch.Take(path, region));
    EXPECT_EQ(region.path, path);
    EXPECT_TRUE(SameRegion(region, ReadNow(path)));
  }
  _struct_file_region region;
  EXPECT_FALSE(prefetch.Take(other / "c.zel", region));
  EXPECT_FALSE(prefetch.Take("", region));
}
