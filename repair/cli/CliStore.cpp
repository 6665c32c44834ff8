#include "CliStore.h"

#include <algorithm>
#include <set>

#include "CliCommands.h"
#include "RebuildReport.h"
#include "RecoverCommon.h"

namespace m4cli {

std::vector<int> ListDays(const std::string& folder) {
  std::vector<int> days;
  CSortStringArray names;
  if (FindFileList(folder, "zel_????????", names) != 0) return days;
  for (const std::string& name : names) {
    if (name.size() < 8) continue;
    const std::string digits = name.substr(name.size() - 8);
    if (!IsDigitString(digits)) continue;
    const int day = ToNumber(digits);
    days.insert(std::lower_bound(days.begin(), days.end(), day), day);
  }
  return days;
}

bool ChooseDays(const std::vector<std::string>& dayTexts, const std::string& folder, const std::vector<int>& days,
                std::vector<int>& chosenDays) {
  std::set<int> chosen;
  for (const std::string& text : dayTexts) {
    int day = 0;
    ParseDay(text, day);
    if (!std::binary_search(days.begin(), days.end(), day)) {
      Error("no day folder zel_" + text + " in \"" + folder + "\"");
      return false;
    }
    chosen.insert(day);
  }
  for (int day : days) {
    if (chosen.empty() || chosen.count(day)) chosenDays.push_back(day);
  }
  return true;
}

}  // namespace m4cli
