// The process-wide options of Mendora4 and mendora4-cli, and the names of the
// recorder suite they meet: written once at start-up, read by the dialog and
// the repair.
#pragma once

#include <string>

#include "PlatShell.h"

// Options from the command line, written once during start-up.
extern bool g_bAutoMode;             // flag automode
extern bool g_bCoreOnly;             // flag coreonly: restart only the recorder core at exit
extern int g_nSelectDate;            // flag d<YYYYMMDD>: the day ticked in automatic mode
extern std::string g_strRecoverPath; // flag RecoverPath=<folder>
// The single-instance mutex, held from start-up until the dialog is destroyed.
extern plat::CNamedMutex* g_hMutex;

inline constexpr const char* kMutexName = "QuillmarkMendora4Mutex";
inline constexpr const char* kGlobalMutexName = "Global\\QuillmarkMendora4Mutex";
inline constexpr const char* kCoreWindowClass = "VQ-TRV40_CORE";
inline constexpr const char* kCoreWindowTitle = "zelcore4";
inline constexpr const char* kViewerWindowClass = "VQ-TRV40_UI";
inline constexpr const char* kViewerWindowTitle = "zel4";
inline constexpr const char* kProductName = "Orvanta Ver.4";
// How long a program waits for each recorder window it closes.
inline constexpr int kCloseWindowWaitMs = 10000;
