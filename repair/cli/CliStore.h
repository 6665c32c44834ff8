// The days of a save folder as mendora4-cli chooses them.
#pragma once

#include <string>
#include <vector>

namespace m4cli {

// The day folders of folder as the dialog lists them, ascending.
std::vector<int> ListDays(const std::string& folder);
// The days of days named by dayTexts (every day when none is named); false
// after saying which named day has no folder in folder.
bool ChooseDays(const std::vector<std::string>& dayTexts, const std::string& folder, const std::vector<int>& days,
                std::vector<int>& chosenDays);

}  // namespace m4cli
