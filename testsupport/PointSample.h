// Which points of an exhaustive test (every write, sync, rename, ... of a
// run, numbered from 1) a test run tries.
//
// The plain build tries every point. A sanitizer build runs each point many
// times slower, so it tries every kSanitizerStride-th point only, starting
// at an offset that differs from run to run (drawn at random, or taken from
// the environment variable M4_POINT_OFFSET to repeat a run): over several
// runs the sanitizers still see every point.
#pragma once

#include <string>
#include <vector>

namespace m4test {

// Every how many points a sanitizer build tries one.
inline constexpr int kSanitizerStride = 8;

// True in a build with the address, undefined-behaviour or thread sanitizer.
bool IsSanitizerBuild();

struct _struct_point_sample {
  int nStride = 1;  // 1: every point
  int nOffset = 0;  // the first point tried is 1 + nOffset
  std::vector<int> arPoint;  // the points tried, ascending
  // "every point", or "every 8th point from point 4 (M4_POINT_OFFSET=3 repeats it)".
  std::string Describe() const;
};

// The points of 1..nCount this run tries, as the header explains. The
// offset is drawn once per process, so the tests of one run agree.
_struct_point_sample SamplePoints(int nCount);

}  // namespace m4test
