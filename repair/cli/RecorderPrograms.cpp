/*
 * Looks for the suite's running programs by window class and title, and either turns the rebuild
 * away or closes them and picks the one to start afterwards. That name, handed out through
 * restart, is what StartRecorderAgain takes as name once the rebuild is over; nothing is kept here
 * between the two calls. Closing and starting are logged, and message carries the text for the
 * user.
 */
#include "RecorderPrograms.h"

#include "PlatShell.h"
#include "Platform.h"
#include "AppOptions.h"

namespace {

struct _struct_recorder_program {
  const char* szClass;
  // Serves twice: to find the window, and as the file name without suffix that StartRecorderAgain
  // runs.
  const char* szTitle;
};
// In the order start-up closes them.
constexpr _struct_recorder_program kRecorderPrograms[] = {{kCoreWindowClass, kCoreWindowTitle},
                                                          {kViewerWindowClass, kViewerWindowTitle}};

}  // namespace

bool RefuseBesideRecorder(bool bClose, CLogWriter& log, std::string& message, std::string& restart) {
  message.clear();
  restart.clear();
  std::string running;
  for (const _struct_recorder_program& program : kRecorderPrograms) {
    const plat::WindowId window = plat::FindSuiteWindow(program.szClass, std::string(program.szTitle));
    if (!window) continue;
    running += (running.empty() ? "" : ", ") + std::string(program.szTitle);
    // Without bClose the loop only gathers names, so the refusal at the end lists every program
    // found, joined with commas, and no window is touched.
    if (!bClose) continue;
    WRITE_LOG(log, LOG_INF, -1, "{1027}Closing the recorder program [%s]", program.szTitle);
    if (!plat::DestroySuiteWindow(window, kCloseWindowWaitMs)) {
      WRITE_LOG(log, LOG_ERR, -1, "{3015}The window [%s] did not close within %d s", program.szTitle,
                kCloseWindowWaitMs / 1000);
      message = std::string("the recorder program ") + program.szTitle + " did not close within " +
                std::to_string(kCloseWindowWaitMs / 1000) + " s; nothing was done";
      return true;
    }
    // As the dialog does at its end: the viewer, which starts the core; the
    // core alone when only the core ran.
    if (restart.empty() || std::string(program.szTitle) == kViewerWindowTitle) restart = program.szTitle;
  }
  // Nothing ran: message and restart are still empty, so StartRecorderAgain with that name does
  // nothing and succeeds.
  if (running.empty()) return false;
  if (bClose) {
    message = "closed the recorder program " + running + " for the rebuild; " + restart +
              " is started again when the rebuild has ended";
    return false;
  }
  message = "the recorder program " + running +
            " is running: a rebuild beside it could cut or delete recordings it is still writing; close it, or "
            "give --close-recorder to close it now and start it again at the end";
  return true;
}

bool StartRecorderAgain(const std::string& folder, const std::string& name, CLogWriter& log, std::string& message) {
  message.clear();
  if (name.empty()) return true;
  const std::string program = folder + plat::kPathSep + name + plat::kExeSuffix;
  // Zero means started; other values are error codes, which ErrorText turns into words.
  if (const int err = plat::StartProgram(program); err != 0) {
    WRITE_LOG(log, LOG_ERR, -1, "{3037}The recorder program [%s] cannot be started [err:%d]", program.c_str(), err);
    message = "the recorder program " + program + " cannot be started again: " + plat::ErrorText(err) +
              "; the recorder is not running: start it yourself";
    return false;
  }
  WRITE_LOG(log, LOG_INF, -1, "{1028}The recorder program [%s] started again", program.c_str());
  message = "started the recorder program " + program + " again";
  return true;
}
