// mendora4-cli verify: the look at every chosen day (VerifyDay) with its
// report, as text and, with --json, as JSON Lines events.
#pragma once

#include <string>
#include <vector>

namespace m4cli {

// Looks at the days dayTexts names (every day folder when none) of folder
// through a read-only file system and reports each; the exit status: 0
// every day in step or being recorded, 1 a day drifted, 2 a named day has no
// folder. Writes nothing anywhere: the caller has turned every log off.
int RunVerify(const std::string& folder, const std::vector<std::string>& dayTexts, bool bJson,
              const std::string& version);

}  // namespace m4cli
