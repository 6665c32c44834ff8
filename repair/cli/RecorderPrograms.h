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
// "zelcore4"; "" when none ran); true, with a message, when one does not close.
bool RefuseBesideRecorder(bool bClose, CLogWriter& log, std::string& message, std::string& restart);

// Starts folder's program name (see restart above) again, as the dialog does
// at its end; nothing when name is empty. "" or a message of the failure.
std::string StartRecorderAgain(const std::string& folder, const std::string& name, CLogWriter& log);
