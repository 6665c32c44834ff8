#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Recover.h"

namespace {

// The C runtime's atoi: leading blanks and a sign, digits up to the first
// other character, 0 without digits; out-of-range values are clamped.
int DecimalValue(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

void CMyCommandLineInfo::ParseParam(const char* pszParam, bool bFlag, bool /*bLast*/) {
  if (!bFlag) {
    m_strFileName = pszParam;
    return;
  }
  // Prefix tests in this order; the first match wins.
  if (std::strncmp(pszParam, "d", 1) == 0) {
    g_nSelectDate = DecimalValue(pszParam + 1);
  } else if (std::strncmp(pszParam, "automode", 8) == 0) {
    g_bAutoMode = true;
  } else if (std::strncmp(pszParam, "coreonly", 8) == 0) {
    g_bCoreOnly = true;
  } else if (std::strncmp(pszParam, "RecoverPath=", 12) == 0) {
    g_strRecoverPath = pszParam + 12;
  }
}

void ParseCommandLine(const std::vector<std::string>& arArgs, CMyCommandLineInfo& info) {
  for (size_t i = 0; i < arArgs.size(); ++i) {
    const char* param = arArgs[i].c_str();
    bool bFlag = param[0] == '/' || param[0] == '-';
    info.ParseParam(bFlag ? param + 1 : param, bFlag, i + 1 == arArgs.size());
  }
}
