/*
 * Supplies the SQL texts for idx_tb and cnt_tb and resets their row structures. Each text is
 * assembled on the first call and kept in a local static, so callers share one string. The create
 * statements come from the column tables, while the column and placeholder lists come from
 * separate name lists, so a change of columns has to be made in both places.
 */
#include "IndexRecords.h"

namespace {

enum class EColType { Key, Text, Integer, None };

struct _struct_column {
  const char* name;
  EColType type;
};

// The order here is the column order of the created table. The last row has to be of type None,
// because MakeCreate writes NONE for it without looking at its type.
const _struct_column kIdxTable[] = {
    {"idx_id", EColType::Key},          {"rec_id", EColType::Text},        {"active_flg", EColType::Integer},
    {"cam_id", EColType::Integer},      {"format", EColType::Integer},     {"date", EColType::Integer},
    {"start_time", EColType::Integer},  {"end_time", EColType::Integer},   {"rec_trigger", EColType::Integer},
    {"rec_mode", EColType::Integer},    {"keyword1", EColType::Text},      {"keyword2", EColType::Text},
    {"rec_size", EColType::Integer},    {"sound", EColType::Integer},      {"resolution", EColType::Integer},
    {"quality", EColType::Integer},     {"img_total", EColType::Integer},  {"interval", EColType::Integer},
    {"reserve01", EColType::None},      {"reserve02", EColType::None},     {"reserve03", EColType::None},
    {"reserve04", EColType::None},      {"reserve05", EColType::None},     {"reserve06", EColType::None},
    {"reserve07", EColType::None},      {"reserve08", EColType::None},     {"reserve09", EColType::None},
    {"reserve10", EColType::None},
};

// Here reserve01 is a TEXT column and is also listed in kCntColumnNames, unlike its namesake in
// kIdxTable.
const _struct_column kCntTable[] = {
    {"cnt_id", EColType::Key},         {"rec_id", EColType::Text},      {"cam_id", EColType::Integer},
    {"hour", EColType::Integer},       {"minute", EColType::Integer},   {"start_time", EColType::Integer},
    {"end_time", EColType::Integer},   {"size", EColType::Integer},     {"img", EColType::Integer},
    {"reserve01", EColType::Text},     {"reserve02", EColType::None},   {"reserve03", EColType::None},
    {"reserve04", EColType::None},     {"reserve05", EColType::None},   {"reserve06", EColType::None},
    {"reserve07", EColType::None},     {"reserve08", EColType::None},   {"reserve09", EColType::None},
    {"reserve10", EColType::None},
};

template <size_t N>
std::string MakeCreate(const char* table, const _struct_column (&columns)[N]) {
  std::string sql = std::string("CREATE TABLE ") + table + " (";
  for (size_t i = 0; i < N; ++i) {
    sql += columns[i].name;
    // The last column closes the statement instead of adding a comma, giving "reserve10 NONE);"
    // for both tables.
    if (i + 1 == N) {
      sql += " NONE);";
      break;
    }
    switch (columns[i].type) {
      case EColType::Key: sql += " INTEGER PRIMARY KEY AUTOINCREMENT,"; break;
      case EColType::Text: sql += " TEXT,"; break;
      case EColType::Integer: sql += " INTEGER,"; break;
      case EColType::None: sql += " NONE,"; break;
    }
  }
  return sql;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // A comma goes in front of a part once the output holds text, so "hour" and "minute" give
  // "hour,minute" with none at the end. This relies on the first part not being empty.
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// Leaves out the key cnt_id, which the database assigns on insert, and reserve02 to reserve10.
// Values bound to the placeholders must follow this order.
const std::vector<std::string> kCntColumnNames = {"rec_id",     "cam_id",   "hour", "minute",   "start_time",
                                                  "end_time",   "size",     "img",  "reserve01"};
// Leaves out idx_id and all ten reserve columns.
const std::vector<std::string> kIdxColumnNames = {
    "rec_id",   "active_flg", "cam_id",   "format", "date",       "start_time", "end_time", "rec_trigger", "rec_mode",
    "keyword1", "keyword2",   "rec_size", "sound",  "resolution", "quality",    "img_total", "interval"};

}  // namespace

// Assigning a fresh object brings back the member initializers, so rec_trigger, rec_mode,
// resolution and quality return to 1, not 0.
void ClearIdxInfo(_struct_idx_info& info) { info = _struct_idx_info{}; }
void ClearCntInfo(_struct_cnt_info& info) { info = _struct_cnt_info{}; }

const std::string& GetIdxCreateStatement() {
  static const std::string sql = MakeCreate("idx_tb", kIdxTable);
  return sql;
}

const std::string& GetCntCreateStatement() {
  static const std::string sql = MakeCreate("cnt_tb", kCntTable);
  return sql;
}

const std::string& GetCntColumns() {
  static const std::string text = Join(kCntColumnNames);
  return text;
}

const std::string& GetIdxColumns() {
  static const std::string text = Join(kIdxColumnNames);
  return text;
}

const std::string& GetCntPlaceholders() {
  // The count is taken from the name list, so the placeholders keep matching GetCntColumns when a
  // name is added.
  static const std::string text = Join(std::vector<std::string>(kCntColumnNames.size(), "?"));
  return text;
}

const std::string& GetIdxPlaceholders() {
  static const std::string text = Join(std::vector<std::string>(kIdxColumnNames.size(), "?"));
  return text;
}
