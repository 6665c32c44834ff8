// The progress of a whole run: counts that never go backwards, 100 % once,
// and an estimate of the time left from the pace so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunProgress.h"

namespace {

// One step of a run: what happens at a time.
enum class EStep { StartDay, File, EndDay, Finish };
struct _struct_step {
  // Milliseconds on the run's own clock, which begins at 0 because each case calls Start(0, ...).
  int64_t llMs;
  EStep nStep;
  // Read for StartDay alone, so the other kinds of step can be written as just a time and a kind.
  int nDay = 0;
  int64_t llFiles = 0;  // StartDay: the day's listed files
};

struct _struct_expect {
  int nDaysDone;
  int64_t llFilesDone;
  // Can end above the total given to Start: a third file walked in a day listed with 2 makes it 3.
  int64_t llFilesTotal;
  // Held at 99 when every file is done but Finish has not come, and at 0 for an unfinished run
  // without files.
  int nPercent;
  // -1 means there is no estimate yet, 0 that nothing is left.
  int64_t llEtaMs;
};

struct _struct_case {
  const char* szName;
  int nDays;
  int64_t llFiles;
  std::vector<_struct_step> arStep;
  _struct_expect expect;  // the view after the last step, at its time
};

// FileDone and EndDay get only a time, so a step list must put a day's StartDay before its files
// and its EndDay.
void Apply(CRunProgress& progress, const _struct_step& step) {
  switch (step.nStep) {
    case EStep::StartDay: progress.StartDay(step.llMs, step.nDay, step.llFiles); break;
    case EStep::File: progress.FileDone(step.llMs); break;
    case EStep::EndDay: progress.EndDay(step.llMs); break;
    case EStep::Finish: progress.Finish(step.llMs); break;
  }
}

}  // namespace

TEST(RunProgressTest, CountsDaysAndFilesAndEstimatesTheTimeLeft) {
  // The estimates can be checked by hand. With 6 of 10 files counted after 2000 ms, the 4 left
  // take 2000 * 4 / 6 = 1333 ms. Once a day has ended, its whole length sets the pace: 2 files in
  // 3000 ms is 1500 ms each, so 4 files need 6000 ms, and at 3500 ms 2500 are left. Counting only
  // the time up to the day's last file would give too little.
  const _struct_case cases[] = {
      {"nothing done yet: no estimate", 2, 4, {}, {0, 0, 4, 0, -1}},
      {"one file in the first second: still no estimate", 2, 4,
       {{0, EStep::StartDay, 20170117, 2}, {500, EStep::File}}, {0, 1, 4, 25, -1}},
      {"half the files in 2 s: 2 s left", 2, 4,
       {{0, EStep::StartDay, 20170117, 2}, {1000, EStep::File}, {2000, EStep::File}, {2000, EStep::EndDay}},
       {1, 2, 4, 50, 2000}},
      {"a failed day counts its unwalked files as done", 2, 10,
       {{0, EStep::StartDay, 20170117, 6}, {1000, EStep::File}, {2000, EStep::EndDay}}, {1, 6, 10, 60, 1333}},
      {"after a day ended, the pace of the ended days with their index's writing", 2, 4,
       {{0, EStep::StartDay, 20170117, 2}, {500, EStep::File}, {1000, EStep::File}, {3000, EStep::EndDay},
        {3000, EStep::StartDay, 20170118, 2}, {3500, EStep::File}},
       {1, 3, 4, 75, 2500}},
      {"a day with more files than listed raises the total", 1, 2,
       {{0, EStep::StartDay, 20170117, 2}, {100, EStep::File}, {200, EStep::File}, {1000, EStep::File}},
       {0, 3, 3, 99, 0}},
      {"every file done but not finished: 99 %", 1, 2,
       {{0, EStep::StartDay, 20170117, 2}, {1000, EStep::File}, {2000, EStep::File}, {2000, EStep::EndDay}},
       {1, 2, 2, 99, 0}},
      {"finished: 100 % and nothing left", 1, 2,
       {{0, EStep::StartDay, 20170117, 2}, {1000, EStep::File}, {2000, EStep::File}, {2000, EStep::EndDay},
        {2100, EStep::Finish}},
       {1, 2, 2, 100, 0}},
      {"a run of no files stays at 0 until it finishes", 1, 0,
       {{0, EStep::StartDay, 20170117, 0}, {10, EStep::EndDay}}, {1, 0, 0, 0, -1}},
      {"a time before the last counts as the last", 2, 4,
       {{0, EStep::StartDay, 20170117, 2}, {2000, EStep::File}, {1000, EStep::File}}, {0, 2, 4, 50, 2000}},
  };
  for (const _struct_case& c : cases) {
    SCOPED_TRACE(c.szName);
    CRunProgress progress;
    progress.Start(0, c.nDays, c.llFiles);
    int64_t last = 0;
    for (const _struct_step& step : c.arStep) {
      Apply(progress, step);
      // The maximum, not the last step's time: in the final case the steps go from 2000 back to
      // 1000, and the view is still expected at 2000.
      last = std::max(last, step.llMs);
    }
    const _struct_progress_view view = progress.View(last);
    EXPECT_EQ(view.nDaysDone, c.expect.nDaysDone);
    EXPECT_EQ(view.nDaysTotal, c.nDays);
    EXPECT_EQ(view.llFilesDone, c.expect.llFilesDone);
    EXPECT_EQ(view.llFilesTotal, c.expect.llFilesTotal);
    EXPECT_EQ(view.nPercent, c.expect.nPercent);
    EXPECT_EQ(view.llEtaMs, c.expect.llEtaMs);
    EXPECT_EQ(view.llElapsedMs, last);
  }
}

// Whatever the order of events, no later view shows less than an earlier
// one, and 100 % is shown once: at the end.
TEST(RunProgressTest, NeverGoesBackwardsAndReaches100OnlyAtTheEnd) {
  CRunProgress progress;
  progress.Start(0, 3, 30);
  _struct_progress_view last = progress.View(0);
  int shown100 = 0;
  int64_t now = 0;
  auto look = [&] {
    const _struct_progress_view view = progress.View(now);
    EXPECT_GE(view.nPercent, last.nPercent);
    EXPECT_GE(view.llFilesDone, last.llFilesDone);
    EXPECT_GE(view.nDaysDone, last.nDaysDone);
    EXPECT_LE(view.llFilesDone, view.llFilesTotal);
    // Counts the change to 100, not each view showing it, so this must run before last is
    // replaced.
    shown100 += view.nPercent == 100 && last.nPercent != 100;
    last = view;
  };
  // Day 1 as listed, day 2 with twice its listed files, day 3 failing early.
  const int64_t walked[] = {10, 20, 3};
  // The total grows from 30 to 40 in day 2, and day 3 ends with 7 of its 10 files unwalked;
  // neither may lower a count or the percentage.
  for (int day = 0; day < 3; ++day) {
    progress.StartDay(now, 20170117 + day, 10);
    look();
    for (int64_t file = 0; file < walked[day]; ++file) {
      now += 7;
      progress.FileDone(now);
      look();
    }
    progress.EndDay(now);
    look();
  }
  // All three days have ended here, yet only Finish may bring 100.
  EXPECT_LT(last.nPercent, 100);
  // The views that follow still ask at now, 1 ms before the finish, and must show the finished
  // state all the same. The second look proves that 100 is not counted again.
  progress.Finish(now + 1);
  look();
  look();
  EXPECT_EQ(shown100, 1);
  EXPECT_EQ(last.llEtaMs, 0);
}

TEST(ProgressThrottleTest, WritesTheFirstLineAtOnceAndLaterOnesAnIntervalApart) {
  // The interval is in milliseconds, and reaching it exactly is enough.
  CProgressThrottle throttle(10000);
  const std::vector<std::pair<int64_t, bool>> looks = {
      {0, true}, {1, false}, {9999, false}, {10000, true}, {15000, false}, {20000, true}, {20001, false}};
  // The order matters, since each answer depends on the last line that was due: the refusals at 1
  // and 9999 do not postpone 10000, while 15000 is only 5000 after it.
  for (const auto& [ms, bDue] : looks) EXPECT_EQ(throttle.IsDue(ms), bDue) << ms;
}
