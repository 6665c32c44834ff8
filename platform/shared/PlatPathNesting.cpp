// Whether one path lies inside another, on each system's own resolution of
// the two paths (sys::ComparablePath).
#include <filesystem>
#include <string>
#include <vector>

#include "PlatLinks.h"
#include "PlatSystem.h"

namespace plat {

namespace {

// The named components of path; the empty one a trailing separator leaves is none.
std::vector<std::filesystem::path::string_type> Components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path::string_type> arParts;
  for (const std::filesystem::path& part : path) {
    if (!part.empty()) arParts.push_back(part.native());
  }
  return arParts;
}

}  // namespace

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  const auto arInner = Components(sys::ComparablePath(inner));
  const auto arOuter = Components(sys::ComparablePath(outer));
  if (arOuter.empty() || arOuter.size() > arInner.size()) return false;
  for (size_t nPart = 0; nPart < arOuter.size(); ++nPart) {
    if (arInner[nPart] != arOuter[nPart]) return false;
  }
  return true;
}

}  // namespace plat
