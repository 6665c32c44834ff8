/*
 * Turns the words of a DIALOG block into a _struct_dialog. ParseDialogHead makes the dialog from
 * its first line, and ParseDialogStatement then fills it, one statement a call. Neither returns an
 * error: bad input ends the process through DialogFail, so the checks need no code for going on
 * afterwards.
 */
#include "M4ResDialog.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void DialogFail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "m4rescomp: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

// Takes the whole word or nothing: "12a" stops at the "a" and fails. Empty text needs its own
// check, since strtol also ends at the nul there. A number too big for long is clamped by strtol
// and so falls outside the 16-bit range.
int ParseInt(const std::string& text, const std::string& where) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < -32768 || n > 32767) DialogFail(where, "bad number \"" + text + "\"");
  return static_cast<int>(n);
}

bool IsControlKind(const std::string& kind) {
  for (const char* known : {"STATIC", "COMBOBOX", "BUTTON", "DEFBUTTON", "CHECKBOX", "LISTVIEW"}) {
    if (kind == known) return true;
  }
  return false;
}

}  // namespace

_struct_dialog ParseDialogHead(const std::vector<std::string>& words, const std::string& where) {
  if (words.size() != 6) DialogFail(where, "expected: DIALOG id x y width height");
  _struct_dialog dialog;
  const int id = ParseInt(words[1], where);
  if (id <= 0) DialogFail(where, "bad dialog id");
  dialog.nId = static_cast<unsigned>(id);
  dialog.nX = ParseInt(words[2], where);
  dialog.nY = ParseInt(words[3], where);
  dialog.nWidth = ParseInt(words[4], where);
  dialog.nHeight = ParseInt(words[5], where);
  return dialog;
}

// Needs at least one word. CAPTION and FONT replace earlier values, while CONTROL appends. A wrong
// word count falls to the last branch, as does END, which the caller must handle itself.
void ParseDialogStatement(const std::vector<std::string>& words, const std::string& where, _struct_dialog& dialog) {
  const std::string& key = words[0];
  if (key == "CAPTION" && words.size() == 2) {
    dialog.strCaption = words[1];
  } else if (key == "FONT" && words.size() == 3) {
    dialog.nFontSize = ParseInt(words[1], where);
    dialog.strFont = words[2];
  } else if (key == "CONTROL" && words.size() == 8) {
    _struct_dialog_control control;
    const int id = ParseInt(words[1], where);
    if (id <= 0) DialogFail(where, "bad control id");
    control.nId = static_cast<unsigned>(id);
    control.strKind = words[2];
    if (!IsControlKind(control.strKind)) DialogFail(where, "unknown control kind \"" + control.strKind + "\"");
    control.strText = words[3];
    control.nX = ParseInt(words[4], where);
    control.nY = ParseInt(words[5], where);
    control.nWidth = ParseInt(words[6], where);
    control.nHeight = ParseInt(words[7], where);
    dialog.arControl.push_back(control);
  } else {
    DialogFail(where, "expected CAPTION, FONT, CONTROL id kind \"text\" x y width height, or END");
  }
}
