// Every input kept in the fuzz corpus runs through its target again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> CorpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(FuzzCorpusReplay, RecordFiles) {
  m4test::CSandbox sandbox;  // program path, registry and clock of the test's own
  const auto files = CorpusFiles(std::string(M4_FUZZ_CORPUS) + "/recfile");
  ASSERT_GE(files.size(), 10u);
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(FuzzRecordFileInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}
