// The dialog layouts of a resource source, and their two written forms: a
// DIALOGEX statement of a Windows resource script, and a Qt Designer layout
// (.ui) stored in the Linux module.
//
//   DIALOG 102 0 0 400 240            id, x, y, width, height in dialog units
//     CAPTION "Mendora4 Index Repair"
//     FONT 9 "MS Shell Dlg"           point size and face
//     CONTROL 1004 STATIC "" 7 7 386 10
//     CONTROL 1701 COMBOBOX "" 7 21 200 120        (height: with its list open)
//     CONTROL 1248 BUTTON "Browse..." 213 20 70 14
//     CONTROL 1000 LISTVIEW "" 7 40 386 160
//     CONTROL 1006 CHECKBOX "Delete ..." 7 206 280 10
//     CONTROL 1002 DEFBUTTON "Start" 323 214 70 16
//   END
//
// Control kinds: STATIC, COMBOBOX, BUTTON, DEFBUTTON, CHECKBOX, LISTVIEW.
#pragma once

#include <string>
#include <vector>

struct _struct_dialog_control {
  unsigned nId = 0;
  std::string strKind;  // one of the kinds above
  std::string strText;  // UTF-8
  int nX = 0;
  int nY = 0;
  int nWidth = 0;
  int nHeight = 0;
};

struct _struct_dialog {
  unsigned nId = 0;
  int nX = 0;
  int nY = 0;
  int nWidth = 0;
  int nHeight = 0;
  std::string strCaption;
  int nFontSize = 9;
  std::string strFont = "MS Shell Dlg";
  std::vector<_struct_dialog_control> arControl;
};

// One statement inside a DIALOG block (split into words, quotes removed).
// Fails the whole run with a message naming where on a bad statement.
void ParseDialogStatement(const std::vector<std::string>& words, const std::string& where, _struct_dialog& dialog);
// The dialog head "DIALOG id x y width height".
_struct_dialog ParseDialogHead(const std::vector<std::string>& words, const std::string& where);

// The DIALOGEX statement of a resource script (texts in UTF-8; the script
// says #pragma code_page(65001)).
std::string MakeRcDialog(const _struct_dialog& dialog);
// A text as a quoted string of a resource script ("" for a quote, C escapes
// for backslash, line feed, carriage return and tab).
std::string RcQuote(const std::string& text);
// The Qt Designer layout of the dialog (UTF-8 XML), as stored in the Linux
// module's section .m4res.dialog.<id>.
std::string MakeUiDialog(const _struct_dialog& dialog);
