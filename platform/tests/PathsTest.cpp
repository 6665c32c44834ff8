// The path texts the run builds and takes apart.
#include <gtest/gtest.h>

#include <string>

#include "Platform.h"

namespace {

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = plat::kPathSep;
  return path;
}

TEST(PathBelow, GivesThePartBelowTheFolderAndNothingForAPathElsewhere) {
  struct {
    const char* szFolder;
    const char* szPath;
    const char* szBelow;
  } const cases[] = {
      {"/s", "/s/zel_20170117/00001/09/00_x.zel", "zel_20170117/00001/09/00_x.zel"},
      {"/s", "/s/a", "a"},
      {"/s", "/s", ""},            // the folder itself
      {"/s", "/s/", ""},           // nothing after the separator
      {"/s", "/store/a", ""},      // a sibling whose name begins alike
      {"/s/a", "/s", ""},          // above
      {"/s", "/S/a", ""},          // spelled otherwise
      {"", "/s/a", "s/a"},         // the root's part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szFolder) + " | " + c.szPath);
    EXPECT_EQ(plat::PathBelow(Native(c.szFolder), Native(c.szPath)), Native(c.szBelow));
  }
}

}  // namespace
