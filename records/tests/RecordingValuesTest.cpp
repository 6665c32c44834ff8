/*
 * Checks how the five arrays merge into one entry per recording, and when such an entry counts as
 * complete.
 */
#include <gtest/gtest.h>

#include "RecordInfoRecords.h"

TEST(RecordingValues, FoldingTheFiveArraysKeepsTheFirstValueOfEachRecordingInEachArray) {
  // The keys differ in camera as well as id, so "A" on camera 1 and "A" on camera 2 are two
  // recordings. With "B" on 2 and "C" on 1 that makes four entries.
  const CRecordingValuesMap map = MakeRecordingValuesMap(
      {{"A", 1}, {"A", 1}},                         // sound
      {{"A", 1, 40}, {"B", 2, 7}, {"A", 1, 41}},    // resolution
      {{"B", 2, 3}, {"B", 2, 4}},                   // starting type
      {{"A", 2, 5}},                                // recording type: camera 2, not camera 1
      {{"A", 1, 12}, {"C", 1, 0}});                 // quality

  ASSERT_EQ(map.size(), 4u);
  const _struct_recording_values& a1 = map.at({1, "A"});
  EXPECT_TRUE(a1.sound);
  // The later 41 for the same recording must not replace 40.
  EXPECT_EQ(a1.resolution, 40);
  EXPECT_FALSE(a1.starting_type);
  EXPECT_FALSE(a1.recording_type);
  EXPECT_EQ(a1.quality, 12);

  const _struct_recording_values& b2 = map.at({2, "B"});
  EXPECT_FALSE(b2.sound);
  EXPECT_EQ(b2.resolution, 7);
  EXPECT_EQ(b2.starting_type, 3);
  EXPECT_FALSE(b2.IsComplete());

  EXPECT_EQ(map.at({2, "A"}).recording_type, 5);
  EXPECT_EQ(map.at({1, "C"}).quality, 0);  // a value of 0 is a value, not "none"
}

TEST(RecordingValues, ARecordingIsCompleteOnlyWithSoundAndEveryValue) {
  // All four values are set to 0 to show that completeness asks for presence, not for a nonzero
  // value.
  _struct_recording_values values;
  values.resolution = 0;
  values.starting_type = 0;
  values.recording_type = 0;
  values.quality = 0;
  EXPECT_FALSE(values.IsComplete());
  values.sound = true;
  EXPECT_TRUE(values.IsComplete());
  values.quality.reset();
  EXPECT_FALSE(values.IsComplete());
}
