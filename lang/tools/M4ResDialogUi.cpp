// The Qt Designer form of a dialog layout: a QDialog with its controls at
// fixed positions. Dialog units become pixels as for a 9-point font (a
// horizontal unit 1.5 pixels, a vertical one 1.625). Each control is named
// "ctl" + its id and carries its id as the dynamic property "controlId", so
// the program finds it by id.
#include <algorithm>
#include <cmath>

#include "M4ResDialog.h"

namespace {

constexpr double kPixelsPerUnitX = 1.5;
constexpr double kPixelsPerUnitY = 1.625;
// A combo box's height in the layout includes its open list; closed it is
// as tall as a push button.
constexpr int kComboClosedHeight = 14;

int PixelsX(int units) { return static_cast<int>(std::lround(units * kPixelsPerUnitX)); }
int PixelsY(int units) { return static_cast<int>(std::lround(units * kPixelsPerUnitY)); }

std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Geometry(int x, int y, int width, int height) {
  return "   <property name=\"geometry\"><rect><x>" + std::to_string(PixelsX(x)) + "</x><y>" +
         std::to_string(PixelsY(y)) + "</y><width>" + std::to_string(PixelsX(width)) + "</width><height>" +
         std::to_string(PixelsY(height)) + "</height></rect></property>\n";
}

std::string Property(const std::string& name, const std::string& value) {
  return "   <property name=\"" + name + "\">" + value + "</property>\n";
}

std::string StringValue(const std::string& text) { return "<string>" + XmlText(text) + "</string>"; }

// The widget class and the properties of a control kind.
std::string ControlWidget(const _struct_dialog_control& control) {
  const std::string name = "ctl" + std::to_string(control.nId);
  std::string widgetClass;
  std::string properties;
  int height = control.nHeight;
  if (control.strKind == "STATIC") {
    widgetClass = "QLabel";
    properties = Property("text", StringValue(control.strText));
  } else if (control.strKind == "COMBOBOX") {
    widgetClass = "QComboBox";
    height = std::min(height, kComboClosedHeight);
  } else if (control.strKind == "BUTTON" || control.strKind == "DEFBUTTON") {
    widgetClass = "QPushButton";
    properties = Property("text", StringValue(control.strText));
    const bool isDefault = control.strKind == "DEFBUTTON";
    properties += Property("autoDefault", isDefault ? "<bool>true</bool>" : "<bool>false</bool>");
    if (isDefault) properties += Property("default", "<bool>true</bool>");
  } else if (control.strKind == "CHECKBOX") {
    widgetClass = "QCheckBox";
    properties = Property("text", StringValue(control.strText));
  } else {  // LISTVIEW: a report-style list, its columns made by the program
    widgetClass = "QTreeWidget";
    properties = Property("rootIsDecorated", "<bool>false</bool>") +
                 Property("uniformRowHeights", "<bool>true</bool>") +
                 Property("allColumnsShowFocus", "<bool>true</bool>") +
                 Property("itemsExpandable", "<bool>false</bool>");
  }
  return "  <widget class=\"" + widgetClass + "\" name=\"" + name + "\">\n" +
         Geometry(control.nX, control.nY, control.nWidth, height) + properties +
         "   <property name=\"controlId\" stdset=\"0\"><number>" + std::to_string(control.nId) +
         "</number></property>\n  </widget>\n";
}

}  // namespace

std::string MakeUiDialog(const _struct_dialog& dialog) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n";
  out += " <class>Dialog" + std::to_string(dialog.nId) + "</class>\n";
  out += " <widget class=\"QDialog\" name=\"dlg" + std::to_string(dialog.nId) + "\">\n";
  out += Geometry(dialog.nX, dialog.nY, dialog.nWidth, dialog.nHeight);
  out += Property("windowTitle", StringValue(dialog.strCaption));
  // The point size of the layout; the face is the desktop's (the layout's
  // Windows face does not exist here).
  out += Property("font", "<font><pointsize>" + std::to_string(dialog.nFontSize) + "</pointsize></font>");
  for (const _struct_dialog_control& control : dialog.arControl) out += ControlWidget(control);
  out += " </widget>\n <resources/>\n <connections/>\n</ui>\n";
  return out;
}
