/*
 * Turns the state of a rebuild into one line of JSON with a checksum and back, and keeps it in a
 * file that is replaced as a whole. Writing goes from the struct through Body and Dump to the
 * text, then to a temporary file that takes the journal's name. Reading checks kind, version and
 * checksum before ParseBody looks at the fields. Both directions share Dump, because the checksum
 * holds only if equal fields give equal bytes.
 */
#include "RunJournal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "CliCommands.h"
#include "JsonEvents.h"
#include "Platform.h"

namespace m4cli {

namespace {

using CJournalJson = nlohmann::ordered_json;

constexpr const char* kJournalName = "mendora4-cli-rebuild.journal";
constexpr const char* kJournalKind = "mendora4-cli rebuild journal";
constexpr int kJournalVersion = 1;
constexpr int64_t kJournalMaxBytes = 1 << 20;

// The bytes of hex; false when it is no even run of lower-case hexadecimal digits.
bool FromHex(const std::string& hex, std::string& bytes) {
  // Gives 0 to 15, or -1 for other characters, upper-case letters included; "2f" becomes 2 * 16 +
  // 15 = 47, the byte '/'.
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  // An empty text passes and gives no bytes, which is how a run without quarantine is stored;
  // ParseBody refuses it for the save folder.
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

// FNV-1a, 64 bits, as sixteen hexadecimal digits.
std::string Checksum(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  // Unsigned, since a negative char would be sign-extended and change the high bits of hash as
  // well.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

CJournalJson DayList(const std::vector<int>& days) {
  CJournalJson list = CJournalJson::array();
  for (int day : days) list.push_back(DayText(day));
  return list;
}

// The days of list (YYYYMMDD texts of calendar days, none twice); false when it is none.
bool ParseDayList(const CJournalJson& list, std::vector<int>& days) {
  if (!list.is_array()) return false;
  days.clear();
  for (const CJournalJson& item : list) {
    int day = 0;
    if (!item.is_string() || !ParseDay(item.get<std::string>(), day)) return false;
    if (std::find(days.begin(), days.end(), day) != days.end()) return false;
    days.push_back(day);
  }
  return true;
}

// The body of the journal: every field but the check.
CJournalJson Body(const _struct_run_journal& journal) {
  CJournalJson body = CJournalJson::object();
  body["journal"] = kJournalKind;
  body["version"] = kJournalVersion;
  body["folder"] = journal.strFolder;  // for a reader; folder_hex is the exact name
  body["folder_hex"] = Hex(journal.strFolder);
  body["days"] = DayList(journal.arDays);
  body["delete_unregistered"] = journal.bDeleteUnregistered;
  body["quarantine_hex"] = Hex(journal.strQuarantine);
  body["done"] = DayList(journal.arDone);
  body["started"] = journal.strStarted;
  return body;
}

// Bytes that are not UTF-8 become the replacement character instead of making dump throw, so any
// folder name can be written. The result is ASCII on one line, and parsing and dumping it again
// gives the same text, which the check relies on.
std::string Dump(const CJournalJson& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The fields of a body whose check held; false with why not.
bool ParseBody(const CJournalJson& body, _struct_run_journal& journal, std::string& problem) {
  // body is const here, where operator[] needs an existing key, so contains has to come first.
  auto isString = [&body](const char* key) { return body.contains(key) && body[key].is_string(); };
  if (!isString("folder_hex") || !FromHex(body["folder_hex"].get<std::string>(), journal.strFolder) ||
      journal.strFolder.empty()) {
    problem = "it names no save folder";
    return false;
  }
  if (!body.contains("days") || !ParseDayList(body["days"], journal.arDays) || journal.arDays.empty()) {
    problem = "its chosen days are no list of days";
    return false;
  }
  if (!body.contains("done") || !ParseDayList(body["done"], journal.arDone)) {
    problem = "its days done are no list of days";
    return false;
  }
  // As neither list holds a day twice, this makes the days left exactly the chosen ones minus the
  // done ones: 5 chosen and 2 done leave 3.
  for (int day : journal.arDone) {
    if (std::find(journal.arDays.begin(), journal.arDays.end(), day) == journal.arDays.end()) {
      problem = "it names day " + DayText(day) + " as done, which is none of its chosen days";
      return false;
    }
  }
  if (!body.contains("delete_unregistered") || !body["delete_unregistered"].is_boolean() ||
      !isString("quarantine_hex") || !FromHex(body["quarantine_hex"].get<std::string>(), journal.strQuarantine) ||
      !isString("started")) {
    problem = "its options cannot be read";
    return false;
  }
  journal.bDeleteUnregistered = body["delete_unregistered"].get<bool>();
  journal.strStarted = body["started"].get<std::string>();
  return true;
}

}  // namespace

std::string JournalText(const _struct_run_journal& journal) {
  CJournalJson body = Body(journal);
  // Since C++17 the right side of an assignment is evaluated first, so the dump that is summed
  // holds no "check" entry yet.
  body["check"] = Checksum(Dump(body));
  return Dump(body) + "\n";
}

bool ParseJournalText(const std::string& text, _struct_run_journal& journal, std::string& problem) {
  journal = _struct_run_journal();
  CJournalJson body = CJournalJson::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    problem = "it is no journal of this program (cut short or damaged)";
    return false;
  }
  if (!body.contains("journal") || body["journal"] != kJournalKind) {
    problem = "it is no journal of this program";
    return false;
  }
  if (!body.contains("version") || body["version"] != kJournalVersion) {
    problem = "it is of another version of this program";
    return false;
  }
  if (!body.contains("check") || !body["check"].is_string()) {
    problem = "it has no checksum";
    return false;
  }
  const std::string check = body["check"].get<std::string>();
  // Taken out so that the sum covers the same fields as in JournalText; ordered_json keeps the
  // others in the order of the file.
  body.erase("check");
  if (Checksum(Dump(body)) != check) {
    problem = "its checksum does not match (it was changed after this program wrote it)";
    return false;
  }
  return ParseBody(body, journal, problem);
}

std::vector<int> DaysLeft(const _struct_run_journal& journal) {
  std::vector<int> left;
  for (int day : journal.arDays) {
    if (std::find(journal.arDone.begin(), journal.arDone.end(), day) == journal.arDone.end()) left.push_back(day);
  }
  return left;
}

CRunJournalFile::CRunJournalFile(const std::string& logFolder, plat::CFileSystem& fileSystem)
    : m_strFolder(logFolder), m_strPath(plat::JoinPath(logFolder, kJournalName)), m_fileSystem(fileSystem) {}

bool CRunJournalFile::Exists() const { return plat::GetPathKind(m_strPath) != plat::EPathKind::Missing; }

bool CRunJournalFile::Read(_struct_run_journal& journal, std::string& problem) const {
  plat::CPlatformFile file;
  if (const int err = file.Open(m_strPath, plat::EOpenMode::Read, m_fileSystem); err != 0) {
    problem = "it cannot be read: " + plat::ErrorText(err);
    return false;
  }
  const int64_t size = file.Size();
  // A negative size is refused here too, as the cast to size_t below would turn it into a huge
  // one.
  if (size < 0 || size > kJournalMaxBytes) {
    problem = "it is no journal of this program (its size)";
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0 && file.Read(text.data(), size) != size) {
    problem = "it cannot be read: " + plat::ErrorText(file.LastError());
    return false;
  }
  return ParseJournalText(text, journal, problem);
}

std::string CRunJournalFile::Write(const _struct_run_journal& journal) {
  const std::string text = JournalText(journal);
  std::string temp;
  // Made in the journal's own folder, so that the rename stays within one file system and can
  // replace the journal in one step.
  if (const int err = m_fileSystem.MakeTemp(m_strFolder, ".m4journal", temp); err != 0)
    return "no file can be made in " + m_strFolder + ": " + plat::ErrorText(err);
  plat::CPlatformFile file;
  int err = file.Open(temp, plat::EOpenMode::CreateReadWrite, m_fileSystem);
  // Flushed before the rename; otherwise a power cut could leave the journal's name on a file
  // whose content never reached the disk.
  if (err == 0 && !(file.Write(text.data(), static_cast<int64_t>(text.size())) && file.Sync())) err = file.LastError();
  file.Close();
  // Reached with err still 0 only when the new file is complete, so a failure before this leaves
  // the previous journal as it was.
  if (err == 0) err = m_fileSystem.Rename(temp, m_strPath);
  if (err != 0) {
    m_fileSystem.Remove(temp);
    return m_strPath + " cannot be written: " + plat::ErrorText(err);
  }
  // On Linux a rename is sure to outlast a power cut only once the folder itself is flushed.
  m_fileSystem.SyncFolder(m_strFolder);
  return {};
}

std::string CRunJournalFile::Remove() {
  if (!Exists()) return {};
  if (const int err = m_fileSystem.Remove(m_strPath); err != 0)
    return m_strPath + " cannot be removed: " + plat::ErrorText(err);
  // Flushed as in Write, or the removed journal could be back after a power cut.
  m_fileSystem.SyncFolder(m_strFolder);
  return {};
}

}  // namespace m4cli
