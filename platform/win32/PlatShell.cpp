// Windows: the named mutex, the suite's windows, execution state, process
// creation and the message box.
#include "WinHeaders.h"


#include "PlatShell.h"
#include "PlatSystem.h"

namespace plat {

// Owns the handle of a mutex this process created, until NamedMutexRelease.
class CNamedMutex {
 public:
  HANDLE m_hMutex = nullptr;
};

// The lowest byte of GetVersion is the major version: Windows 2000 reports 5 and passes, NT 4
// reports 4 and does not.
bool SystemHasGlobalNamespace() { return LOBYTE(LOWORD(GetVersion())) >= 5; }

int NamedMutexCreate(const std::string& name, CNamedMutex*& handle) {
  handle = nullptr;
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  // Must be read straight after CreateMutexA, which reports an existing mutex only through the
  // last error while still returning a valid handle.
  DWORD err = GetLastError();
  if (!mutex) return err != 0 ? static_cast<int>(err) : -1;
  if (err == ERROR_ALREADY_EXISTS) {
    // Closing this handle keeps the process from holding the other owner's mutex alive. The caller
    // gets a null handle in this case.
    CloseHandle(mutex);
    return kMutexAlreadyExists;
  }
  handle = new CNamedMutex;
  handle->m_hMutex = mutex;
  return kMutexOk;
}

std::string NamedMutexLocation(const std::string& name) { return name; }

std::string NamedMutexHolder(const std::string&) { return {}; }

// Call it on the thread that created the mutex, since Windows lets only the owning thread release
// it.
void NamedMutexRelease(CNamedMutex* handle) {
  if (!handle) return;
  ReleaseMutex(handle->m_hMutex);
  CloseHandle(handle->m_hMutex);
  delete handle;
}

// Without a title any window of the class matches. Gives 0 when there is none.
WindowId FindSuiteWindow(const std::string& className, const std::optional<std::string>& title) {
  HWND window = FindWindowA(className.c_str(), title ? title->c_str() : nullptr);
  return static_cast<WindowId>(reinterpret_cast<uintptr_t>(window));
}

// DestroyWindow works only on the calling thread's own windows, so the message is sent instead.
// True means the window handled it in time.
bool DestroySuiteWindow(WindowId window, int waitMs) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  if (!hwnd) return false;
  // A hung window is given up at once, a slow one after waitMs.
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(hwnd, WM_DESTROY, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(waitMs), &result) != 0;
}

// Windows programs create their real windows; nothing is announced.
class CWindowAnnouncement {};
CWindowAnnouncement* AnnounceWindow(const std::string&, const std::string&) { return nullptr; }
// AnnounceWindow gives null here, and deleting null does nothing.
void WithdrawWindow(CWindowAnnouncement* announcement) { delete announcement; }

// Does nothing when the library or the function is absent. The library stays loaded, as the
// classes it registers run its code.
void InitCommonControlClasses(uint32_t classes) {
  // InitCommonControlsEx, taken from comctl32 at run time.
  struct _struct_init_controls {
    DWORD dwSize;
    DWORD dwICC;
  };
  using InitFn = BOOL(WINAPI*)(const _struct_init_controls*);
  HMODULE comctl = LoadLibraryA("comctl32.dll");
  if (!comctl) return;
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (init) {
    _struct_init_controls controls = {sizeof(_struct_init_controls), classes};
    init(&controls);
  }
}

// ES_CONTINUOUS makes the request last until this thread replaces it or ends. The display may
// still turn off.
void KeepSystemAwake() { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }

CSleepInhibitor::CSleepInhibitor(const std::string&) {}
CSleepInhibitor::~CSleepInhibitor() = default;

// Passing the path as the application name means no folder search and no trouble with spaces.
int StartProgram(const std::string& path) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return static_cast<int>(GetLastError());
  }
  // Closing the handles does not end the program; it runs on, and nothing here waits for it.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return 0;
}

// Blocks until the user closes the box.
void sys::ShowMessage(const std::u16string& text, const std::u16string& caption) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), reinterpret_cast<const wchar_t*>(caption.c_str()),
              MB_OK);
}

}  // namespace plat
