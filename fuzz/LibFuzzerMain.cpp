// libFuzzer driver of one target: M4_FUZZ_ENTRY names its entry function. A
// broken rule is a finding: said on standard error, then an abort.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = M4_FUZZ_ENTRY(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "rule broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
