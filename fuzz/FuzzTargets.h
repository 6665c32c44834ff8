// Entry functions of the fuzz targets. Each takes one input as bytes and runs
// it through a subsystem the way outside data reaches it; the libFuzzer
// drivers and the corpus replay of the normal test run call the same function.
#pragma once

#include <cstddef>
#include <cstdint>

// The input is a recording file: it is checked, its information read (which
// repairs it when it can be repaired), its resolution code probed (the first
// JPEG picture decoded, the MPEG-4 configuration read) before and after the
// repair, repaired once more from its original bytes, searched for its first
// zero-second entry, and joined as an extended file into a small valid
// recording of the same codec. Returns 0.
int FuzzRecordFileInput(const uint8_t* data, size_t size);
