/*
 * Gives the option globals the defaults they hold until start-up assigns them.
 */
#include "AppOptions.h"

bool g_bAutoMode = false;
bool g_bCoreOnly = false;
int g_nSelectDate = 0;
std::string g_strRecoverPath;
plat::CNamedMutex* g_hMutex = nullptr;
