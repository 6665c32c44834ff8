// Windows: the lead bytes of the ANSI code page.
#include "WinHeaders.h"

#include "PlatCodePage.h"

namespace plat {

bool IsAnsiLeadByte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

}  // namespace plat
