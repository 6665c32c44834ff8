/*
 * Keeps a dry run's copy apart from the store and foretells where a real run would lack
 * permission. One check reports a temporary folder that lies inside the save folder. The scratch
 * folder's name carries the process number of its maker, which lets a later run recognise copies
 * whose process has ended and remove them. The last function maps the actions planned on the copy
 * back to the store's folders.
 */
#include "DryRunGuard.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Platform.h"
#include "RecoverCommon.h"

namespace fs = std::filesystem;

namespace m4cli {

namespace {

constexpr const char* kScratchPrefix = "mendora4-dryrun-";

// path, made absolute, normal and without links where it exists.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::absolute(path, ec).lexically_normal() : resolved;
}

// True when inner is folder or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& folder) {
  // Compares whole path parts, so /data/store2 is not within /data/store. The same folder gives
  // ".", which counts as within; an empty result means that no relative path exists.
  const fs::path relative = inner.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string TempFolderInsideStoreProblem(const std::string& saveFolder) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};  // named when the copy is made
  // Both paths are resolved first, so a temporary folder that reaches the store through a link is
  // noticed too.
  if (!IsWithin(Resolved(temp.string()), Resolved(saveFolder))) return {};
  return "the temporary folder " + temp.string() + " lies inside the save folder " + saveFolder +
         ": the dry run's copy would be made in the store it must leave alone; nothing was copied or changed "
         "(TMPDIR names another folder)";
}

// ScratchFolderOwner reads this form back, so the two must change together; %08x pads the random
// part to the eight digits it expects.
std::string ScratchFolderName(unsigned randomPart) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%08x", kScratchPrefix, plat::CurrentProcessId(), randomPart);
  return name;
}

// Returns 0 for a name not of that form. For mendora4-dryrun-1234-0000beef the rest has its dash
// at 4 and a length of 13, which is 4 + 9, and the owner is 1234.
long ScratchFolderOwner(const std::string& name) {
  const std::string prefix = kScratchPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() != dash + 9) return 0;
  long owner = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    owner = owner * 10 + (rest[i] - '0');
  }
  for (size_t i = dash + 1; i < rest.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return 0;
  }
  return owner;
}

std::vector<std::string> RemoveStoppedDryRunCopies(std::vector<std::string>& problems) {
  std::vector<std::string> removed;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return removed;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp, ec)) {
    const long owner = ScratchFolderOwner(entry.path().filename().string());
    std::error_code entryError;
    // A link of that name is none of ours: it is never followed.
    if (owner <= 0 || !entry.is_directory(entryError) || entry.is_symlink(entryError)) continue;
    // A running process may still be using its copy, so only those of ended processes go.
    if (owner == plat::CurrentProcessId() || plat::IsProcessAlive(owner)) continue;
    fs::remove_all(entry.path(), entryError);
    // A copy that cannot be removed is noted and the loop goes on with the others.
    if (entryError) {
      problems.push_back(entry.path().string() + ": " + entryError.message());
    } else {
      removed.push_back(entry.path().string());
    }
  }
  return removed;
}

std::map<int, std::string> DaysThisUserCannotChange(const CRecoverProcess& process,
                                                    const std::vector<_struct_file_action>& actions,
                                                    const std::string& workFolder, const std::string& saveFolder,
                                                    const std::string& indexBase) {
  std::map<int, std::string> days;
  // Keeps the first folder found for a day; later ones are not asked about.
  auto mark = [&days](int day, const std::string& folder) {
    if (days.count(day) == 0 && !plat::MayChange(folder)) days[day] = folder;
  };
  for (int index : process.GetSelect()) {
    const int day = process.GetItem(index).nDate;
    if (process.GetSummary(index).bVisited) mark(day, GetRecordPath(indexBase, day, -1, -1, -1, ""));
  }
  for (const _struct_file_action& action : actions) {
    for (const std::string* path : {&action.strPath, &action.strMainPath}) {
      // The actions name files in the working copy, so the path is carried over to the save folder
      // before asking about permission. An empty relative path is skipped.
      const std::string relative = plat::PathBelow(workFolder, *path);
      if (!relative.empty()) mark(action.nDay, plat::FolderOf(plat::JoinPath(saveFolder, relative)));
    }
  }
  return days;
}

}  // namespace m4cli
