// What a console program takes from the system: the user's request to stop
// (Ctrl-C, or a request to end the process) and whether standard output is a
// terminal.
//
// Linux: SIGINT, SIGTERM and SIGHUP (the terminal or the SSH session gone),
// with SIGPIPE ignored (output to a reader that went fails instead), isatty.
// Windows: the console control handler
// (Ctrl-C, Ctrl-Break, closing the console), _isatty.
#pragma once

#include <cstdio>

namespace plat {

// From now on a stop request of the user does not end the process; it is
// remembered for IsStopRequested instead. Calling it again changes nothing.
void InstallStopRequestHandler();
// True once a stop request has arrived since InstallStopRequestHandler.
bool IsStopRequested();
// How many stop requests have arrived.
int GetStopRequestCount();
// The signal number of the first stop request (0 when none has arrived):
// Linux SIGINT or SIGTERM; Windows SIGINT for Ctrl-C, SIGBREAK for
// Ctrl-Break, SIGTERM for closing the console or shutting down. A program
// stopped by one exits with 128 + this number, as a shell reports it.
int GetStopSignal();

// True when standard output is a terminal (not a file or a pipe).
bool IsStdoutTerminal();
// The same for standard error.
bool IsStderrTerminal();

// For a program whose standard output carries machine-readable lines: a new
// stream on the standard output as it is now, and from then on the
// program's standard output (stdout, file descriptor 1) goes to its standard
// error, so that no text written the usual way can mix with those lines.
// Flushes stdout first. Null (and nothing changed) when the system refuses.
std::FILE* DivertStdoutToStderr();

}  // namespace plat
