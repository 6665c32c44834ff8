// Linux: UTF-8 has no lead bytes in the double-byte sense.
#include "PlatCodePage.h"

namespace plat {

bool IsAnsiLeadByte(char) { return false; }

}  // namespace plat
