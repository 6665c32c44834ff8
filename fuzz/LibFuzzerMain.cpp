// libFuzzer driver of the recording-file target.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzRecordFileInput(data, size); }
