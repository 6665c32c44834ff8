// Entry functions of the fuzz targets. Each takes one input as bytes, runs it
// through a subsystem the way outside data reaches it and checks what must
// hold whatever the input. Each returns "" when all of it holds, else what
// broke, in words. The libFuzzer drivers (which abort on a broken rule) and
// the corpus replay of the normal test run call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The input is a recording file. It is checked, its information read (which
// repairs it when it can be repaired), probed and searched, repaired straight
// from its original bytes, and joined as an extended file into a small valid
// recording. Rules: a file the check rejects as not repairable is never
// rewritten; a failed repair leaves the file as it was; a file reported
// repaired (or whose information was read) checks complete; a second repair
// changes nothing; a join that succeeds keeps every picture of the main file.
std::string FuzzRecordFileInput(const uint8_t* data, size_t size);

// The input is the settings file. Its camera model, the delete option's
// look at it and each camera's registration are read; then the outcome keys
// a run writes are written. Rules: a camera's registration, where it answers,
// is what the profile reader reads; the writes change nothing of what is read.
std::string FuzzSettingsFileInput(const uint8_t* data, size_t size);

// The input is the suite's registry file (Linux; on Windows the registry is
// the system's). Rule: writing a value back (the language code, the install
// folder as read) keeps every other value as it was read, and the written
// value reads back as written.
std::string FuzzRegistryFileInput(const uint8_t* data, size_t size);

// The input is a language module file. Its strings, resources and version
// resource are read. Rules: a text it gives survives the trip to the code
// page and back; its version resource's size and its reading agree.
std::string FuzzLanguageModuleInput(const uint8_t* data, size_t size);

// The input is a day's old index: a database file when it begins with the
// SQLite header, else SQL run on a fresh database. The day's new index is
// made beside it, the old values read and merged, and the old index put
// back. Rules: the reads give their documented results, the same twice, and
// change neither the old index nor (on failure) the rows; an old index kept
// as unreadable is left as it was.
std::string FuzzOldIndexInput(const uint8_t* data, size_t size);
