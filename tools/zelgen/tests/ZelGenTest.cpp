/*
 * Generates small stores in temporary folders and checks them from outside: by comparing bytes, by
 * running the completeness check of CRecordFileOps on each listed file, and by querying the index
 * database and settings file. The tests share one set of options, and the expected counts are
 * worked out from it, so changing an option there means changing the numbers here.
 */
#include "ZelGen.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "RecordFileOps.h"
#include "TestSupport.h"

namespace {

// Gives 2 days x 4 cameras x 2 hours x 6 minutes = 96 files. The hours, the first day and the
// single unregistered camera come from the struct defaults, which the tests rely on as well.
_struct_store_options SmallStore(const std::string& root) {
  _struct_store_options o;
  o.strSaveFolder = root + "/store";
  o.strConfigPath = root + "/prog/etc/config4.ini";
  o.nSeed = 42;
  o.nDays = 2;
  o.nCameras = 4;
  o.nMinutesPerHour = 6;
  o.dDamagedShare = 0.4;
  o.dExtendedShare = 0.2;
  return o;
}

// Returns the first column of the first row, or -1 when the database cannot be opened or the query
// fails: the statement then stays null and stepping it yields no row. Read-only mode keeps a
// missing database from being created.
int Count(const std::string& db, const char* sql) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
  int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  // The statement goes first, as sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

}  // namespace

TEST(ZelGen, SameSeedSameStore) {
  m4test::CTempFolder a, b;
  _struct_store_manifest ma, mb;
  std::string error;
  ASSERT_EQ(GenerateStore(SmallStore(a.Path()), ma, error), 0) << error;
  ASSERT_EQ(GenerateStore(SmallStore(b.Path()), mb, error), 0) << error;
  // Fatal on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(ma.arFile.size(), mb.arFile.size());
  for (size_t i = 0; i < ma.arFile.size(); ++i) {
    // The two stores lie under different roots, so only the part of the path after the root can be
    // equal.
    const std::string rel = ma.arFile[i].strPath.substr(a.Path().size());
    EXPECT_EQ(rel, mb.arFile[i].strPath.substr(b.Path().size()));
    EXPECT_EQ(m4test::ReadFile(ma.arFile[i].strPath), m4test::ReadFile(mb.arFile[i].strPath)) << rel;
  }
  // The settings file contains the save folder, which differs between the runs, so only sizes are
  // compared. That holds as long as both temporary paths are equally long.
  EXPECT_EQ(m4test::ReadFile(a.Path() + "/prog/etc/config4.ini").size(),
            m4test::ReadFile(b.Path() + "/prog/etc/config4.ini").size());
}

TEST(ZelGen, FilesCheckAsTheirDamageSays) {
  m4test::CTempFolder tmp;
  _struct_store_options o = SmallStore(tmp.Path());
  _struct_store_manifest manifest;
  std::string error;
  ASSERT_EQ(GenerateStore(o, manifest, error), 0) << error;
  EXPECT_EQ(manifest.arFile.size(), 2u * 4 * 2 * 6);

  // What the completeness check says of each kind of file.
  const std::map<EZelDamage, int> expected = {
      {EZelDamage::None, 0},           {EZelDamage::EndTimeMissing, -3}, {EZelDamage::CutShort, -3},
      {EZelDamage::CutShortSound, -3}, {EZelDamage::FramesMoved, -3},    {EZelDamage::FramesExchanged, -3},
      {EZelDamage::TrailingBytes, -3}, {EZelDamage::WrongCheckSum, 0},   {EZelDamage::Hopeless, -2},
      {EZelDamage::Unreadable, -1}};
  std::map<EZelDamage, int> seen;
  std::map<int, int> codecs;
  CRecordFileOps ops(plat::SystemFileSystem());
  for (const auto& f : manifest.arFile) {
    SCOPED_TRACE(f.strPath + " " + ZelDamageName(f.nDamage));
    // The lookup throws for a kind that is not in the table, so a new kind of damage needs an
    // entry there.
    EXPECT_EQ(ops.CheckRecordFile(f.strPath), expected.at(f.nDamage));
    ++seen[f.nDamage];
    ++codecs[f.nCodec];
    if (f.bExtended) {
      // Swaps the last four characters for the suffix, so "a.zel" leads to "a_01.zel". The
      // extended part must check as complete even when its main file is damaged.
      std::string ext = f.strPath.substr(0, f.strPath.size() - 4) + "_01.zel";
      EXPECT_EQ(ops.CheckRecordFile(ext), 0);
    }
  }
  // Undamaged files count as a kind here, so 8 asks for at least 7 of the 9 kinds of damage.
  EXPECT_GE(seen.size(), 8u) << "most kinds of damage appear";
  EXPECT_EQ(codecs.size(), 3u) << "every codec appears";

  const std::string db = o.strSaveFolder + "/zel_20170117/20170117.db";
  // One row per minute file of the first day, 48 in all, damaged files included. Recordings span 2
  // minutes, which leaves 3 per hour and 24 rows in the other table.
  EXPECT_EQ(Count(db, "SELECT count(*) FROM cnt_tb"), 4 * 2 * 6);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM idx_tb"), 4 * 2 * 3);
  EXPECT_GT(Count(db, "SELECT count(*) FROM cnt_tb WHERE reserve01 <> ''"), 0);
  EXPECT_EQ(manifest.arUnregistered, (std::vector<int>{4}));
  const std::string ini = m4test::ReadFile(o.strConfigPath);
  EXPECT_NE(ini.find("[CAMERA_00001]"), std::string::npos);
  EXPECT_NE(ini.find("SaveFolder=" + o.strSaveFolder), std::string::npos);
  // Camera 4 is the unregistered one and camera 3 the last with an address, so the pair tests both
  // sides of the boundary.
  EXPECT_EQ(plat::GetProfileString("CAMERA_00004", "Address", "", o.strConfigPath), "");
  EXPECT_NE(plat::GetProfileString("CAMERA_00003", "Address", "", o.strConfigPath), "");
}

TEST(ZelGen, BadOptionsAreRefused) {
  m4test::CTempFolder tmp;
  _struct_store_manifest manifest;
  std::string error;
  _struct_store_options o = SmallStore(tmp.Path());
  o.nFirstDay = 20170230;
  EXPECT_EQ(GenerateStore(o, manifest, error), -1);
  EXPECT_NE(error.find("20170230"), std::string::npos);
  // Starts again from good options so that the bad day cannot cause the second refusal. Two hours
  // from 23 would run past midnight.
  o = SmallStore(tmp.Path());
  o.nFirstHour = 23;
  o.nHours = 2;
  EXPECT_EQ(GenerateStore(o, manifest, error), -1);
}
