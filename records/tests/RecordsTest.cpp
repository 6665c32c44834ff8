/*
 * Pins the SQL texts character by character and the defaults that clearing an idx_tb row restores.
 * The expected strings are written out in full rather than built from the column lists, so a slip
 * in those lists cannot hide itself.
 */
#include <gtest/gtest.h>

#include "IndexRecords.h"

TEST(IndexRecords, CreateStatementsAreExact) {
  // A changed column order, type or comma fails here, as does a wrong ending after the last
  // column.
  EXPECT_EQ(GetIdxCreateStatement(),
            "CREATE TABLE idx_tb (idx_id INTEGER PRIMARY KEY AUTOINCREMENT,rec_id TEXT,active_flg INTEGER,"
            "cam_id INTEGER,format INTEGER,date INTEGER,start_time INTEGER,end_time INTEGER,rec_trigger INTEGER,"
            "rec_mode INTEGER,keyword1 TEXT,keyword2 TEXT,rec_size INTEGER,sound INTEGER,resolution INTEGER,"
            "quality INTEGER,img_total INTEGER,interval INTEGER,reserve01 NONE,reserve02 NONE,reserve03 NONE,"
            "reserve04 NONE,reserve05 NONE,reserve06 NONE,reserve07 NONE,reserve08 NONE,reserve09 NONE,"
            "reserve10 NONE);");
  EXPECT_EQ(GetCntCreateStatement(),
            "CREATE TABLE cnt_tb (cnt_id INTEGER PRIMARY KEY AUTOINCREMENT,rec_id TEXT,cam_id INTEGER,"
            "hour INTEGER,minute INTEGER,start_time INTEGER,end_time INTEGER,size INTEGER,img INTEGER,"
            "reserve01 TEXT,reserve02 NONE,reserve03 NONE,reserve04 NONE,reserve05 NONE,reserve06 NONE,"
            "reserve07 NONE,reserve08 NONE,reserve09 NONE,reserve10 NONE);");
}

TEST(IndexRecords, ColumnAndPlaceholderLists) {
  EXPECT_EQ(GetCntColumns(), "rec_id,cam_id,hour,minute,start_time,end_time,size,img,reserve01");
  EXPECT_EQ(GetIdxColumns(),
            "rec_id,active_flg,cam_id,format,date,start_time,end_time,rec_trigger,rec_mode,keyword1,keyword2,"
            "rec_size,sound,resolution,quality,img_total,interval");
  // Nine marks for the nine cnt_tb names and seventeen for the idx_tb names; a mismatch would make
  // an insert using both lists fail.
  EXPECT_EQ(GetCntPlaceholders(), "?,?,?,?,?,?,?,?,?");
  EXPECT_EQ(GetIdxPlaceholders(), "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?");
}

TEST(IndexRecords, ClearIdxInfoRestoresDefaults) {
  // Every field first gets a value other than its default, so a field that clearing missed would
  // show up below.
  _struct_idx_info info;
  info.active_flg = 0x21;
  info.rec_id = "20170117abc";
  info.cam_id = 3;
  info.format = 2;
  info.date = 20170117;
  info.start_time = info.end_time = info.interval = 5;
  info.rec_trigger = info.rec_mode = info.resolution = info.quality = 64;
  info.sound = 1;
  info.keyword1 = info.keyword2 = "AB";
  // This value needs more than 32 bits, so it also relies on rec_size being 64 bits wide.
  info.rec_size = 1LL << 40;
  info.img_total = 9;
  ClearIdxInfo(info);
  EXPECT_EQ(info.active_flg, 0);
  EXPECT_EQ(info.rec_id, "");
  EXPECT_EQ(info.cam_id, 0);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.date, 0);
  EXPECT_EQ(info.start_time, 0);
  EXPECT_EQ(info.end_time, 0);
  EXPECT_EQ(info.interval, 0);
  // These four go back to 1, which filling the structure with zeros would get wrong.
  EXPECT_EQ(info.rec_trigger, 1);
  EXPECT_EQ(info.rec_mode, 1);
  EXPECT_EQ(info.resolution, 1);
  EXPECT_EQ(info.quality, 1);
  EXPECT_EQ(info.sound, 0);
  EXPECT_EQ(info.keyword1, "");
  EXPECT_EQ(info.keyword2, "");
  EXPECT_EQ(info.rec_size, 0);
  EXPECT_EQ(info.img_total, 0);
}
