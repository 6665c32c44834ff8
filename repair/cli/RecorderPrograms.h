// The recorder programs of the suite as mendora4-cli meets them around a
// rebuild: found by their top-level windows as Mendora4's start-up finds them
// (class and title; the title is also the program file's name), closed as
// start-up closes them, and started again as the dialog does at its end.
#pragma once

#include <string>

#include "LogWriter.h"

// A rebuild beside a running recorder could cut or delete a recording file
// it is still writing. Without bClose: true (refused, with a message naming
// the running programs) when one runs. With bClose: each running program is
// closed as start-up closes it (logged), and restart names the program to
// start again at the end ("zel4" when the viewer was closed, else
// "zelcore4"; "" when none ran); false with a message naming what was closed
// and what will be started again (none when nothing ran), or true, with a
// message, when one does not close.
bool RefuseBesideRecorder(bool bClose, CLogWriter& log, std::string& message, std::string& restart);

// Starts folder's program name (see restart above) again, as the dialog does
// at its end; nothing (true, no message) when name is empty. True with a
// message saying it was started, or false with a message of the failure:
// the recorder is not running then.
bool StartRecorderAgain(const std::string& folder, const std::string& name, CLogWriter& log, std::string& message);
