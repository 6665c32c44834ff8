/*
 * Decides from the text of a settings file whether a camera is registered, and answers Unknown
 * wherever the file is ambiguous. ReadCameraRegistration loads the file, ReadCameraHeaders groups
 * its camera sections by number, and GetCameraRegistration judges the group of one camera. Parsing
 * is deliberately tolerant, so that odd spellings of a section are collected and can be reported
 * instead of being overlooked. A caller with many cameras can parse once and ask
 * GetCameraRegistration for each.
 */
#include "CameraRegister.h"

#include "Platform.h"
#include "RecoverCommon.h"

namespace {

constexpr size_t kAddressLimit = 259;  // the suite reads the value into 260 bytes
constexpr size_t kReasonHeaders = 3;   // headers a reason names at most

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// [begin, end) of text without leading and trailing blanks (as TrimText).
void TrimRange(const std::string& text, size_t& begin, size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

std::string Trimmed(const std::string& text, size_t begin, size_t end) {
  TrimRange(text, begin, end);
  return text.substr(begin, end - begin);
}

bool IsDigits(const std::string& text, size_t begin, size_t end) {
  // An empty range is not a number, so a bare "CAMERA_" names no camera.
  if (begin >= end) return false;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The camera number of a section name, "" when the name is no camera section's.
std::string CameraNumberOf(const std::string& name) {
  static const std::string kPrefix = "CAMERA_";
  if (name.size() <= kPrefix.size() || !plat::EqualNoCase(name.substr(0, kPrefix.size()), kPrefix)) return {};
  if (!IsDigits(name, kPrefix.size(), name.size())) return {};
  // Dropping leading zeros brings "CAMERA_00012" and "camera_12" under the same key "12", which is
  // how duplicates in different spellings are noticed. All zeros give "0".
  const size_t first = name.find_first_not_of('0', kPrefix.size());
  return first == std::string::npos ? std::string("0") : name.substr(first);
}

// "[CAMERA_" + five digits + "]" at the start of a trimmed header line.
bool IsExactHeader(const std::string& line) {
  static const std::string kStart = "[CAMERA_";
  // The 6 stands for five digits and the bracket. Letter case matters here, and text after the
  // bracket is allowed.
  return line.size() >= kStart.size() + 6 && line.compare(0, kStart.size(), kStart) == 0 &&
         IsDigits(line, kStart.size(), kStart.size() + 5) && line[kStart.size() + 5] == ']';
}

// The value of an "Address" line as the profile functions give it.
std::string AddressValue(const std::string& text, size_t eq, size_t end) {
  // A line "Address" without "=" still counts as an empty value, so it conflicts with a filled one
  // in the same section.
  if (eq == std::string::npos) return {};
  std::string value = Trimmed(text, eq + 1, end);
  // At least two characters are needed, or a single quote would be its own partner. Blanks inside
  // the quotes are kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() > kAddressLimit) value.resize(kAddressLimit);
  return value;
}

}  // namespace

CCameraHeaders ReadCameraHeaders(const std::string& text) {
  CCameraHeaders headers;
  _struct_camera_header* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t next = text.find('\n', start);
    if (next == std::string::npos) next = text.size();
    size_t begin = start;
    size_t end = next;
    start = next + 1;
    TrimRange(text, begin, end);
    if (begin == end) continue;
    if (text[begin] == '[') {
      size_t close = text.find(']', begin);
      // The search runs over the whole text, so a bracket found on a later line is discarded and
      // the name ends with its own line.
      if (close == std::string::npos || close > end) close = end;
      const std::string number = CameraNumberOf(Trimmed(text, begin + 1, close));
      // Any header ends the section before it, also one that is no camera's; otherwise its
      // "Address" would be credited to the camera above.
      current = nullptr;
      if (number.empty()) continue;
      _struct_camera_header header;
      header.strLine = text.substr(begin, end - begin);
      header.bExact = IsExactHeader(header.strLine);
      headers[number].push_back(std::move(header));
      // Taken after push_back, which may move the vector's elements and leave an older pointer
      // dangling.
      current = &headers[number].back();
      continue;
    }
    if (!current) continue;
    size_t eq = text.find('=', begin);
    // Drops a "=" that belongs to a later line; "not found" is the largest size_t and passes the
    // same test.
    if (eq >= end) eq = std::string::npos;
    if (plat::EqualNoCase(Trimmed(text, begin, eq == std::string::npos ? end : eq), "Address"))
      current->arAddress.push_back(AddressValue(text, eq, end));
  }
  return headers;
}

_struct_camera_registration GetCameraRegistration(const CCameraHeaders& headers, int camera) {
  // The state starts as Unknown, so the early returns below only have to give a reason.
  _struct_camera_registration result;
  if (camera < 0 || camera > 99999) {
    result.strReason = "camera " + std::to_string(camera) + " has no five-digit section name";
    return result;
  }
  const std::string section = MakeCameraSection(camera);
  // to_string writes no leading zeros, matching the keys made by CameraNumberOf.
  const auto found = headers.find(std::to_string(camera));
  if (found == headers.end()) {
    result.nState = ECameraRegistration::Unregistered;
    return result;
  }
  const std::vector<_struct_camera_header>& list = found->second;
  // Repeated sections are Unknown even when their addresses agree. The reason quotes the first
  // three headers.
  if (list.size() > 1) {
    result.strReason = "the settings file has " + std::to_string(list.size()) + " sections of camera " +
                       std::to_string(camera) + ":";
    for (size_t i = 0; i < list.size() && i < kReasonHeaders; ++i) result.strReason += " " + list[i].strLine;
    if (list.size() > kReasonHeaders) result.strReason += " ...";
    return result;
  }
  const _struct_camera_header& header = list.front();
  if (!header.bExact) {
    result.strReason = "its section is written " + header.strLine + ", not [" + section + "]";
    return result;
  }
  // Comparing with the first value is enough to prove all equal. Two equal addresses pass; an
  // address and an empty value do not.
  for (const std::string& address : header.arAddress) {
    if (address != header.arAddress.front()) {
      result.strReason = "its section [" + section + "] gives \"Address\" " + std::to_string(header.arAddress.size()) +
                         " times with different values";
      return result;
    }
  }
  // All values are equal by now, so the first one speaks for the section.
  const bool bAddress = !header.arAddress.empty() && !header.arAddress.front().empty();
  result.nState = bAddress ? ECameraRegistration::Registered : ECameraRegistration::Unregistered;
  return result;
}

_struct_camera_registration ReadCameraRegistration(const std::string& path, int camera) {
  _struct_camera_registration result;
  // Checked before reading, because the whole file is gathered in memory.
  if (const std::string problem = SettingsFileSizeProblem(path); !problem.empty()) {
    result.strReason = "the settings file " + problem;
    return result;
  }
  plat::CPlatformFile file;
  int err = path.empty() ? plat::NotFoundError() : file.Open(path, plat::EOpenMode::Read, plat::SystemFileSystem());
  std::string text;
  char buffer[65536];
  bool bFailed = err != 0;
  // A count of 0 ends the file and a negative one is an error. Text read before an error is not
  // judged, since a camera absent from a partial file would look unregistered.
  for (int64_t count = 0; !bFailed && (count = file.Read(buffer, sizeof buffer)) != 0;) {
    bFailed = count < 0;
    if (bFailed) err = file.LastError();
    else text.append(buffer, static_cast<size_t>(count));
  }
  if (bFailed) {
    result.strReason = "the settings file cannot be read: " + plat::ErrorText(err);
    return result;
  }
  return GetCameraRegistration(ReadCameraHeaders(text), camera);
}
