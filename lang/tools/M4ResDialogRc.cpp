// The DIALOGEX statement of a dialog layout, for a Windows resource script
// (the script includes <windows.h>, which names the styles below).
#include "M4ResDialog.h"

namespace {

std::string Number(int value) { return std::to_string(value); }

// ", x, y, width, height" of a control.
std::string Place(const _struct_dialog_control& control) {
  return ", " + Number(control.nX) + ", " + Number(control.nY) + ", " + Number(control.nWidth) + ", " +
         Number(control.nHeight);
}

// One control statement. Every kind is a CONTROL with its class and full
// style, so that the template says exactly what the window gets.
std::string ControlStatement(const _struct_dialog_control& control) {
  std::string windowClass;
  std::string style;
  if (control.strKind == "STATIC") {
    windowClass = "STATIC";
    style = "SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS | WS_GROUP";
  } else if (control.strKind == "COMBOBOX") {
    // Entries keep the order in which they are added: no CBS_SORT.
    windowClass = "COMBOBOX";
    style = "CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP";
  } else if (control.strKind == "BUTTON") {
    windowClass = "BUTTON";
    style = "BS_PUSHBUTTON | WS_TABSTOP";
  } else if (control.strKind == "DEFBUTTON") {
    windowClass = "BUTTON";
    style = "BS_DEFPUSHBUTTON | WS_TABSTOP";
  } else if (control.strKind == "CHECKBOX") {
    windowClass = "BUTTON";
    style = "BS_AUTOCHECKBOX | WS_TABSTOP";
  } else {  // LISTVIEW
    windowClass = "SysListView32";
    style = "LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP";
  }
  return "  CONTROL " + RcQuote(control.strText) + ", " + Number(static_cast<int>(control.nId)) + ", " +
         RcQuote(windowClass) + ", " + style + " | WS_CHILD | WS_VISIBLE" + Place(control) + "\n";
}

}  // namespace

std::string RcQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

std::string MakeRcDialog(const _struct_dialog& dialog) {
  std::string out = Number(static_cast<int>(dialog.nId)) + " DIALOGEX " + Number(dialog.nX) + ", " +
                    Number(dialog.nY) + ", " + Number(dialog.nWidth) + ", " + Number(dialog.nHeight) + "\n";
  out += "STYLE DS_MODALFRAME | DS_SHELLFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX\n";
  out += "CAPTION " + RcQuote(dialog.strCaption) + "\n";
  // Point size, face, weight, italic, character set (DEFAULT_CHARSET).
  out += "FONT " + Number(dialog.nFontSize) + ", " + RcQuote(dialog.strFont) + ", 0, 0, 0x1\n";
  out += "BEGIN\n";
  for (const _struct_dialog_control& control : dialog.arControl) out += ControlStatement(control);
  out += "END\n";
  return out;
}
