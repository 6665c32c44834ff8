// libFuzzer entry of the frame-probing inputs.
#include <cstddef>
#include <cstdint>

#include "ProbeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ProbeFuzzOne(data, size); }
