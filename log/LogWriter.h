// The daily log files of every module, and two small digit helpers.
#pragma once

#include <string>

#include "Platform.h"

// Line types.
enum : int { LOG_INF = 1, LOG_WRN = 2, LOG_ERR = 3, LOG_MNT = 4, LOG_DBG = 5 };

// True when every character is a decimal digit (an empty text too).
bool IsDigitString(const std::string& text);
// The decimal value when IsDigitString holds (empty: 0), else -1.
int ToNumber(const std::string& text);

class CLogWriter {
 public:
  CLogWriter();

  // Writes one line. Call sites use WRITE_LOG, which fills in the source file
  // and line from the compiler.
  void WriteLog(const char* sourceFile, int line, int level, int type, int camera, int timer,
                const char* format, ...) __attribute__((format(printf, 8, 9)));

  // The whole line as WriteLog builds it, without the CR LF (for tests).
  std::string FormatLine(const char* sourceFile, int line, int type, int camera, int timer,
                         const std::string& message, bool bMessageOk) const;

  // The file today's lines go to (program folder + "logs/recover/" + prefix
  // + YYYYMMDD + "." + extension, or the folder SetLogFolder gave); "" when
  // the program file is not known.
  std::string TodayFilePath() const;
  // The folder the lines go to, ending in the separator ("" when the program
  // file is not known).
  std::string LogFolder() const;

  // Process-wide, for every writer: the lines go to folder (which must exist;
  // it ends in the separator or not) instead of the program folder's log
  // folder, for a user who cannot write there; "" gives the program folder's
  // back. The old files of folder are kept to "LogFileMax" as there.
  static void SetLogFolder(const std::string& folder);
  // Process-wide, for every writer: no line is written while bOff (a look at
  // the store that changes nothing anywhere).
  static void SetAllOff(bool bOff);

  std::string m_strModulePath;
  std::string m_strPrefix;
  std::string m_strExtension;
  int m_nLogLevel;

 private:
  void AppendLogLine(const std::string& line);
  std::string FilePathOn(const plat::_struct_local_time& day) const;
  void DeleteOldLogFiles(const std::string& folder, const plat::_struct_local_time& now);
};

// WRITE_LOG(writer, type, camera, format, ...): level 1, no timer.
#define WRITE_LOG(writer, type, camera, ...) \
  (writer).WriteLog(__FILE__, __LINE__, 1, (type), (camera), -1, __VA_ARGS__)
