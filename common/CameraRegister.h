// Whether the settings file registers a camera, for the deletion of
// unregistered cameras' recordings: an answer only where the file says one
// thing about the camera.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class ECameraRegistration {
  Registered,    // one section of the camera, with a non-empty "Address"
  Unregistered,  // no section of the camera, or one without an "Address" value
  Unknown,       // the file says more than one thing, or the camera has no five-digit section name
};

struct _struct_camera_registration {
  ECameraRegistration nState = ECameraRegistration::Unknown;
  std::string strReason;  // for Unknown: why the file cannot tell, in words; else ""
};

// One section header of a settings file whose name, as the profile functions
// read it (blanks trimmed, ASCII case ignored), is "CAMERA_" and digits.
struct _struct_camera_header {
  std::string strLine;                  // the header line, trimmed
  bool bExact = false;                  // the line begins "[CAMERA_" + five digits + "]"
  std::vector<std::string> arAddress;   // each "Address" value of the section, as the profile functions give it
};

// The camera sections of a settings file's text, by camera number (the
// digits without leading zeros, "0" for all zeros), in file order.
using CCameraHeaders = std::map<std::string, std::vector<_struct_camera_header>>;

// Reads the camera sections of text in one pass (linear in its length). Lines
// end at LF (a CR before it is dropped), as the profile functions read them;
// a header is a trimmed line beginning "[", its name the text up to the first
// "]" or the line's end, trimmed. An "Address" line (key trimmed, ASCII case
// ignored) belongs to the last header above it; its value is trimmed, loses
// matching quotes around it and is cut to 259 bytes, as the suite reads it.
CCameraHeaders ReadCameraHeaders(const std::string& text);

// What headers say of camera (its folder number):
// - Unknown when camera is not 0 to 99999 (it has no five-digit section
//   name); when the camera has more than one section (repeated, or written
//   in other letter case or with another number of digits); when its one
//   section's header is not written "[CAMERA_" + five digits + "]"; or when
//   the section gives "Address" more than once with different values.
// - Unregistered when the camera has no section, or its section's "Address"
//   values are all empty (or it has none).
// - Registered otherwise: one exactly written section whose "Address"
//   values are all the same non-empty text.
// The reason of Unknown names the section(s) as written; "" otherwise.
_struct_camera_registration GetCameraRegistration(const CCameraHeaders& headers, int camera);

// The registration of camera as the settings file at path gives it; the file
// is read whole at each call. Unknown, with the cause, when the file cannot
// be read or is longer than kSettingsFileMaxBytes.
_struct_camera_registration ReadCameraRegistration(const std::string& path, int camera);
