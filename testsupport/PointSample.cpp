/*
 * Lists the points a run tries in ascending order; only a build with M4_SANITIZER_BUILD defined
 * leaves any out.
 */
#include "PointSample.h"

#include <cstdlib>
#include <random>

namespace m4test {

bool IsSanitizerBuild() {
#ifdef M4_SANITIZER_BUILD
  return true;
#else
  return false;
#endif
}

namespace {

// The offset of this process: M4_POINT_OFFSET when set (taken modulo the
// stride), else drawn at random.
int ProcessOffset() {
  // The static is set on the first call only, so later changes to the variable have no effect.
  static const int offset = [] {
    const char* fixed = std::getenv("M4_POINT_OFFSET");
    // Text that is no number reads as 0; 11 gives 11 % 8 = 3.
    if (fixed && *fixed) return static_cast<int>(std::strtoul(fixed, nullptr, 10) % kSanitizerStride);
    std::random_device device;
    return static_cast<int>(device() % kSanitizerStride);
  }();
  return offset;
}

}  // namespace

std::string _struct_point_sample::Describe() const {
  if (nStride == 1) return "every point";
  return "every " + std::to_string(nStride) + "th point from point " + std::to_string(1 + nOffset) +
         " (M4_POINT_OFFSET=" + std::to_string(nOffset) + " repeats it)";
}

_struct_point_sample SamplePoints(int nCount) {
  _struct_point_sample sample;
  if (IsSanitizerBuild()) {
    sample.nStride = kSanitizerStride;
    sample.nOffset = ProcessOffset();
  }
  // With stride 8, offset 3 and nCount 20 this tries 4, 12 and 20; with nCount 3 it tries none.
  for (int point = 1 + sample.nOffset; point <= nCount; point += sample.nStride) sample.arPoint.push_back(point);
  return sample;
}

}  // namespace m4test
