// The fuzzing seeds, and every cut of them, run through the fuzz entry: the
// checks inside it hold and nothing reads outside its input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ProbeFuzz.h"

TEST(ProbeFuzzCorpus, SeedsAndTheirCutsRunClean) {
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PROBE_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ++seeds;
    for (size_t n = bytes.size(); n > 0; n -= n > 64 ? 1 + n / 16 : 1) {
      ProbeFuzzOne(bytes.data(), n);
    }
  }
  EXPECT_GE(seeds, 20u);
}
