// Every input kept in the fuzz corpus runs through its target again, and
// every rule the target checks holds for it.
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

using CFuzzEntry = std::string (*)(const uint8_t*, size_t);

// With an error code a missing folder gives an empty list instead of an exception, and Replay's
// minimum then fails the test. Sorting makes the order the same on every system.
std::vector<std::string> CorpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const char* corpus, CFuzzEntry entry, size_t minimum) {
  m4test::CSandbox sandbox;  // program path, registry and clock of the test's own
  const auto files = CorpusFiles(std::string(M4_FUZZ_CORPUS) + "/" + corpus);
  // Without a minimum, an empty or misplaced corpus would pass with nothing run.
  ASSERT_GE(files.size(), minimum);
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT rather than ASSERT, so that one broken file does not hide the others; the trace above
    // names the file in the failure.
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
  }
}

}  // namespace

TEST(FuzzCorpusReplay, RecordFilesKeepEveryRule) { Replay("recfile", FuzzRecordFileInput, 10); }
TEST(FuzzCorpusReplay, SettingsFilesKeepEveryRule) { Replay("settings", FuzzSettingsFileInput, 5); }
#ifndef _WIN32
// Left out on Windows, where the registry is the system's and not a file an input could stand for.
TEST(FuzzCorpusReplay, RegistryFilesKeepEveryRule) { Replay("registry", FuzzRegistryFileInput, 5); }
#endif
TEST(FuzzCorpusReplay, LanguageModulesKeepEveryRule) { Replay("langmodule", FuzzLanguageModuleInput, 3); }
TEST(FuzzCorpusReplay, OldIndexesKeepEveryRule) { Replay("oldindex", FuzzOldIndexInput, 5); }
