// The day of the fault tests (every write, truncation, sync, rename and
// removal of its rebuild disturbed in turn), and what such a test compares:
// the live index and every recording file after a disturbed run against the
// store as generated and the undisturbed run's result.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RepairTestUtil.h"

namespace m4repairtest {

// The day of the fault tests.
inline constexpr int kFaultDay = 20170117;

// Relative path -> bytes of every recording file of a store.
using CFileBytes = std::map<std::string, std::string>;

// What a rebuild leaves of the day: the live index's rows and whether
// SQLite finds it sound, and every recording file.
struct _struct_day_state {
  std::string strDump;
  bool bIntact = false;
  CFileBytes mapRecordings;
};

// The recordings after a disturbed run against the old store and the
// undisturbed run's result: a file the rebuild leaves alone is untouched; a
// file it changes (repair, join, removal) is as before or as after. With no
// result after (empty), simply against before. Every difference as a line.
// A file may also be as in also (a state between the two that is no loss).
inline std::string CompareRecordings(const CFileBytes& now, const CFileBytes& before, const CFileBytes& after,
                                     const CFileBytes& also = {}) {
  std::set<std::string> names;
  for (const auto* files : {&now, &before, &after})
    for (const auto& entry : *files) names.insert(entry.first);
  auto state = [](const CFileBytes& files, const std::string& name) -> const std::string* {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
  };
  auto same = [](const std::string* a, const std::string* b) { return a == b || (a && b && *a == *b); };
  auto describe = [](const std::string* bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("missing");
  };
  std::ostringstream out;
  for (const std::string& name : names) {
    const std::string* pNow = state(now, name);
    const std::string* pBefore = state(before, name);
    const std::string* pAfter = state(after, name);
    if (same(pNow, pBefore) || (!after.empty() && same(pNow, pAfter))) continue;
    if (pNow && state(also, name) && *pNow == *state(also, name)) continue;
    out << "  " << name << ": " << describe(pNow) << (after.empty() ? ", expected " : ", before the run ")
        << describe(pBefore);
    if (!after.empty()) {
      out << ", after an undisturbed run " << describe(pAfter)
          << (same(pBefore, pAfter) ? " (the run leaves it alone)" : "");
    }
    out << "\n";
  }
  return out.str();
}

// The rows of dump that expected lacks, and those it has that dump lacks
// (the first few of each).
inline std::string DumpDifference(const std::string& dump, const std::string& expected) {
  auto lines = [](const std::string& text) {
    std::multiset<std::string> set;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) set.insert(line);
    return set;
  };
  const std::multiset<std::string> have = lines(dump), want = lines(expected);
  std::ostringstream out;
  auto list = [&out](const char* label, const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> extra;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(extra));
    out << "  " << extra.size() << " rows " << label << "\n";
    for (size_t i = 0; i < extra.size() && i < 3; ++i) out << "    " << extra[i] << "\n";
  };
  list("more", have, want);
  list("missing", want, have);
  return out.str();
}

class CDayFaultFixture : public CRepairFixture {
 protected:
  std::string Pristine() const { return m_sandbox.Root() + "/pristine"; }

  // A small day: three cameras (one unregistered) of mixed codecs, damaged
  // and split files, and the old index with values only it knows.
  _struct_store_manifest GenerateDay() {
    _struct_store_options o = Options();
    o.nSeed = 23;
    o.nDays = 1;
    o.nCameras = 3;
    o.nHours = 1;
    o.nMinutesPerHour = 4;
    o.nFramesPerMinute = 3;
    o.dDamagedShare = 0.35;
    o.dExtendedShare = 0.3;
    const _struct_store_manifest manifest = Generate(o);
    std::filesystem::copy(Store(), Pristine(), std::filesystem::copy_options::recursive);
    return manifest;
  }

  // True when the generated day has what the fault tests need: split and
  // damaged files and an old index SQLite finds sound (m_old then holds it).
  ::testing::AssertionResult TakeOldDay(const _struct_store_manifest& manifest) {
    int nExtended = 0, nDamaged = 0;
    for (const auto& file : manifest.arFile) {
      nExtended += file.bExtended ? 1 : 0;
      nDamaged += file.nDamage != EZelDamage::None ? 1 : 0;
    }
    if (nExtended == 0 || nDamaged == 0) return ::testing::AssertionFailure() << "no split or no damaged file";
    m_old = State();
    if (!m_old.bIntact) return ::testing::AssertionFailure() << "the old index is not sound";
    return ::testing::AssertionSuccess();
  }

  // True when the undisturbed run (its result now on the disk) repaired,
  // joined and indexed anew (m_reference then holds its result).
  ::testing::AssertionResult TakeReference() {
    m_reference = State();
    if (!m_reference.bIntact) return ::testing::AssertionFailure() << "the new index is not sound";
    if (m_reference.strDump == m_old.strDump) return ::testing::AssertionFailure() << "the index did not change";
    if (m_reference.mapRecordings == m_old.mapRecordings) {
      return ::testing::AssertionFailure() << "the day needs repairs and joins";
    }
    if (plat::PathExists(MirrorDb(kFaultDay))) return ::testing::AssertionFailure() << "an index in the mirror";
    return ::testing::AssertionSuccess();
  }

  // The store as generated, and nothing of a run before.
  void Restore() const {
    m4test::RemoveTree(Store());
    std::filesystem::copy(Pristine(), Store(), std::filesystem::copy_options::recursive);
  }

  CFileBytes Recordings() const {
    namespace fs = std::filesystem;
    CFileBytes files;
    for (const auto& entry : fs::recursive_directory_iterator(Store())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.front() == '.' || entry.path().extension() != ".zel") continue;
      files[fs::relative(entry.path(), Store()).generic_string()] = m4test::ReadFile(entry.path().string());
    }
    return files;
  }

  _struct_day_state State() const {
    _struct_day_state state;
    state.strDump = DumpDb(DayDb(kFaultDay));
    const CRows check = Query(DayDb(kFaultDay), "PRAGMA integrity_check");
    state.bIntact = check.size() == 1 && check[0][0] == "ok";
    state.mapRecordings = Recordings();
    return state;
  }

  // The day rebuilt through fileSystem, in this process.
  void Rebuild(plat::CFileSystem& fileSystem) const {
    CRecoverProcess process(fileSystem);
    Prepare(process, {kFaultDay});
    process.DoRecover();
  }

  // What a disturbed run left (now): a sound live index, which is the old
  // or the complete new one when bOldOrNewOnly, and every recording as
  // before or as after the undisturbed run. Every difference a failure of
  // the test; true when there was none.
  bool CheckDisturbedRun(const _struct_day_state& now, bool bOldOrNewOnly) const {
    bool ok = now.bIntact;
    EXPECT_TRUE(now.bIntact) << "the live index is damaged or missing";
    if (bOldOrNewOnly && !IsOldOrNew(now)) {
      ok = false;
      ADD_FAILURE() << "the live index is neither the old nor the new one; against the new one:\n"
                    << DumpDifference(now.strDump, m_reference.strDump);
    }
    const std::string changed =
        CompareRecordings(now.mapRecordings, m_old.mapRecordings, m_reference.mapRecordings, m_mapAlsoSound);
    if (!changed.empty()) {
      ok = false;
      ADD_FAILURE() << "recordings lost or half changed:\n" << changed;
    }
    return ok;
  }
  bool IsOldOrNew(const _struct_day_state& now) const {
    return now.strDump == m_old.strDump || now.strDump == m_reference.strDump;
  }

  // The result of a following rebuild (now): exactly the undisturbed one.
  bool CheckFollowingRun(const _struct_day_state& now) const {
    bool ok = true;
    if (!now.bIntact || now.strDump != m_reference.strDump) {
      ok = false;
      ADD_FAILURE() << "the next rebuild's index differs from the undisturbed one:\n"
                    << DumpDifference(now.strDump, m_reference.strDump);
    }
    const std::string changed = CompareRecordings(now.mapRecordings, m_reference.mapRecordings, {});
    if (!changed.empty()) {
      ok = false;
      ADD_FAILURE() << "the next rebuild's recordings differ from the undisturbed ones:\n" << changed;
    }
    return ok;
  }

  _struct_day_state m_old;        // the store as generated
  _struct_day_state m_reference;  // after an undisturbed rebuild
  // Further contents a recording may have after a disturbed run: a damaged
  // file of an unregistered camera, repaired before it is moved away.
  CFileBytes m_mapAlsoSound;
};

}  // namespace m4repairtest
