/*
 * Lists the day folders of a save folder and narrows them to the days named on the command line.
 */
#include "CliStore.h"

#include <algorithm>
#include <set>

#include "CliCommands.h"
#include "RebuildReport.h"
#include "RecoverCommon.h"

namespace m4cli {

std::vector<int> ListDays(const std::string& folder) {
  std::vector<int> days;
  GetDayList(folder, days, plat::SystemFileSystem());
  return days;
}

bool ChooseDays(const std::vector<std::string>& dayTexts, const std::string& folder, const std::vector<int>& days,
                std::vector<int>& chosenDays) {
  std::set<int> chosen;
  for (const std::string& text : dayTexts) {
    int day = 0;
    // The result can be ignored because the check on --day has already refused other texts.
    ParseDay(text, day);
    // The binary search needs days in ascending order.
    if (!std::binary_search(days.begin(), days.end(), day)) {
      Error("no day folder zel_" + text + " in \"" + folder + "\"");
      return false;
    }
    chosen.insert(day);
  }
  // Going through days keeps their order and takes a day named twice once.
  for (int day : days) {
    if (chosen.empty() || chosen.count(day)) chosenDays.push_back(day);
  }
  return true;
}

}  // namespace m4cli
