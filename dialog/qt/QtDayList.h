// The day list's parts that Qt does not have: the header whose first section
// carries the check box of every row, the percent cells drawn as two-part
// progress bars, the grid between the cells, and Space ticking the current
// row from any column.
#pragma once

#include <QColor>
#include <QHeaderView>
#include <QStyledItemDelegate>

class QTreeWidget;

#include "RecoverDlgView.h"

// The header of the day list: a check box drawn at the left of section 0,
// showing CHECK_CLEARED or CHECK_TICKED (nothing before it is installed), the
// section's title after it. A click on a section is reported through
// QHeaderView::sectionClicked.
class CCheckHeaderView : public QHeaderView {
 public:
  explicit CCheckHeaderView(QWidget* parent);
  int Check() const { return m_nCheck; }
  void SetCheck(int image);
  // The rectangle of the box inside section 0, in the header's coordinates.
  QRect BoxRect() const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  // The sections, then the room after the last one drawn as an empty
  // section, so that the header reaches the list's right edge as the
  // system's list view header does.
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect BoxRectIn(const QRect& section) const;
  int m_nCheck = CHECK_NONE;
};

// The colours of a progress cell, read once from the list's palette as the
// system colours they stand for.
struct _struct_bar_colors {
  QColor clrText;     // window text: the text over the empty part, the frame
  QColor clrTextBk;   // window: the cell, the text over the filled part
  QColor clrHiLight;  // highlight: the cell of a selected row in a focused list
  QColor clrHotLight; // hot-tracked item: the filled part; the palette has no such
                      // colour, and its highlight is the nearest system colour
  QColor clrFace;     // button face: the empty part
  QColor clrGrid;     // the grid lines between the cells (the style's grid colour)
};

// Draws a cell whose text ends in "%" as a bar (frame, filled and empty
// parts, the text once clipped to each part in two colours); any other cell
// as the list would.
class CProgressDelegate : public QStyledItemDelegate {
 public:
  CProgressDelegate(const QPalette& palette, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A little taller than the text, so that the bars of adjacent rows stand apart.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  const _struct_bar_colors& Colors() const { return m_colors; }
  // Lines along the right and the bottom edge of every cell (off at first).
  void SetGridLines(bool bOn) { m_bGridLines = bOn; }
  bool GridLines() const { return m_bGridLines; }

 private:
  void PaintGrid(QPainter* painter, const QRect& cell) const;

  _struct_bar_colors m_colors;
  bool m_bGridLines = false;
};

// Space on the list ticks or clears the box of the current row, whichever
// cell of the row is the current one, as the system's list view does (Qt's
// own list toggles it only when the cell of the box is current). The change
// is reported as a click on the box would be.
class CCheckKeyFilter : public QObject {
 public:
  // Filters the key events of list; owned by list.
  explicit CCheckKeyFilter(QTreeWidget* list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidget* m_pList;
};
