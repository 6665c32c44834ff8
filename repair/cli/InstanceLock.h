// The single-instance lock of mendora4-cli's rebuild: one rebuild (or
// Mendora4) at a time on the machine, whichever user runs it.
#pragma once

#include "PlatShell.h"

namespace m4cli {

// Takes the lock of Mendora4 (kGlobalMutexName where the system has the
// global namespace), waiting up to nWaitSeconds (0: not at all) for its
// holder to end; while waiting it says once on standard error for whom.
// True with the handle; false after saying on standard error why not: the
// lock's place, and its holder (program and process) where it can be
// learned (see plat::NamedMutexHolder).
bool TakeInstanceLock(int nWaitSeconds, plat::CNamedMutex*& handle);

}  // namespace m4cli
