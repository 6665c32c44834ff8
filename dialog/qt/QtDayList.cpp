/*
 * Draws the parts of the day list that a plain QTreeWidget lacks, and handles its Space key. The
 * header paints a check box in section 0 from a stored image value; SetCheck changes that value,
 * and a click on the header does not change it by itself. The delegate takes its colours from a
 * palette at construction, then asks LayoutProgressCell for each cell whether its text makes a
 * bar; bar or not, the grid is painted last. The key filter only changes the item's check state,
 * so the change leaves through the model's signals just as a mouse click does.
 */
#include "QtDayList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleOptionHeader>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include "CheckListCtrl.h"

namespace {

constexpr int kBoxMargin = 4;
// Added once to the height hint, so a row that needs 20 pixels gets 24.
constexpr int kRowSpacing = 4;

// The right and bottom edges of _struct_rect are exclusive: nLeft 10 and nRight 110 give a width
// of 100, and the QRect's own right() is then 109.
QRect ToQRect(const _struct_rect& rect) {
  return QRect(rect.nLeft, rect.nTop, rect.nRight - rect.nLeft, rect.nBottom - rect.nTop);
}

}  // namespace

// ---------------------------------------------------------------- header

CCheckHeaderView::CCheckHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setStretchLastSection(false);
}

void CCheckHeaderView::SetCheck(int image) {
  if (m_nCheck == image) return;
  m_nCheck = image;
  // A header view paints on its viewport, so that is the widget to invalidate.
  viewport()->update();
}

QRect CCheckHeaderView::BoxRectIn(const QRect& section) const {
  const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  // Centred vertically: in a section 24 pixels high, a 14-pixel box starts 5 pixels below the top.
  return QRect(section.left() + kBoxMargin, section.top() + (section.height() - size) / 2, size, size);
}

QRect CCheckHeaderView::BoxRect() const {
  // sectionViewportPosition takes the horizontal scroll into account, so the rectangle moves with
  // the section and may start left of zero.
  return BoxRectIn(QRect(sectionViewportPosition(0), 0, sectionSize(0), height()));
}

void CCheckHeaderView::paintEvent(QPaintEvent* event) {
  QHeaderView::paintEvent(event);
  // With sections 300 pixels long in all, no scrolling and a viewport of 400, the empty section
  // starts at 300 and is 100 wide.
  const int end = length() - offset();  // the right edge of the last section
  if (count() == 0 || end >= viewport()->width()) return;
  // Opened only after the base class has finished, because a widget may have just one active
  // painter at a time.
  QPainter painter(viewport());
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
  option.section = count();
  option.position = QStyleOptionHeader::End;
  style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

void CCheckHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The base class may change the painter's font or brush; the box below must not inherit that.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0 || m_nCheck == CHECK_NONE) return;
  QStyleOptionButton box;
  box.initFrom(this);
  box.rect = BoxRectIn(rect);
  // Any image other than CHECK_TICKED that gets this far is drawn as an empty box.
  box.state |= m_nCheck == CHECK_TICKED ? QStyle::State_On : QStyle::State_Off;
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
}

// ---------------------------------------------------------------- progress cells

CProgressDelegate::CProgressDelegate(const QPalette& palette, QObject* parent) : QStyledItemDelegate(parent) {
  // The Active group is named throughout, so the colours do not change when the window loses
  // activation.
  m_colors.clrText = palette.color(QPalette::Active, QPalette::Text);
  m_colors.clrTextBk = palette.color(QPalette::Active, QPalette::Base);
  m_colors.clrHiLight = palette.color(QPalette::Active, QPalette::Highlight);
  m_colors.clrHotLight = palette.color(QPalette::Active, QPalette::Highlight);
  m_colors.clrFace = palette.color(QPalette::Active, QPalette::Button);
  QStyleOption option;
  option.palette = palette;
  // The style hint returns the colour as an int holding a packed ARGB value. The option carries
  // the palette because a style may derive the grid colour from it.
  m_colors.clrGrid = QColor::fromRgba(
      static_cast<QRgb>(QApplication::style()->styleHint(QStyle::SH_Table_GridLineColor, &option)));
}

void CProgressDelegate::PaintGrid(QPainter* painter, const QRect& cell) const {
  if (!m_bGridLines) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(m_colors.clrGrid, 0));
  // QRect's right() and bottom() are the last pixels inside the cell, so the lines never spill
  // into a neighbour.
  painter->drawLine(cell.topRight(), cell.bottomRight());
  painter->drawLine(cell.bottomLeft(), cell.bottomRight());
  painter->restore();
}

QSize CProgressDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QStyledItemDelegate::sizeHint(option, index) + QSize(0, kRowSpacing);
}

void CProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  const QRect cell = option.rect;
  // The layout wants exclusive edges, hence left + width: a cell at 20 that is 100 wide passes
  // 120, whereas cell.right() would give 119.
  const _struct_progress_cell layout = LayoutProgressCell(
      {cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()}, text.toStdString());
  if (!layout.bBar) {
    QStyledItemDelegate::paint(painter, option, index);
    PaintGrid(painter, cell);
    return;
  }
  painter->save();
  const bool focused = option.widget && option.widget->hasFocus();
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  painter->fillRect(cell, focused && selected ? m_colors.clrHiLight : m_colors.clrTextBk);

  const QRect frame = ToQRect(layout.rcFrame);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(m_colors.clrText, 0));
  painter->setBrush(m_colors.clrTextBk);
  // A one-pixel outline covers one pixel more than the rectangle's size, so the rectangle is
  // shrunk by one to keep the outline inside the frame.
  painter->drawRect(frame.adjusted(0, 0, -1, -1));

  const QRect bar = ToQRect(layout.rcBar);
  const QRect filled = ToQRect(layout.FilledPart());
  const QRect empty = ToQRect(layout.EmptyPart());
  if (filled.width() > 0) painter->fillRect(filled, m_colors.clrHotLight);
  if (empty.width() > 0) painter->fillRect(empty, m_colors.clrFace);

  painter->setFont(option.font);
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  // The text is centred in the whole bar both times and only the clip differs, so a digit that
  // straddles the boundary changes colour exactly there.
  painter->setClipRect(filled);
  painter->setPen(m_colors.clrTextBk);
  painter->drawText(bar, flags, text);
  painter->setClipRect(empty);
  painter->setPen(m_colors.clrText);
  painter->drawText(bar, flags, text);
  painter->restore();
  // Must follow restore(): the clip to the empty part would cut the grid lines off.
  PaintGrid(painter, cell);
}

// ---------------------------------------------------------------- Space

CCheckKeyFilter::CCheckKeyFilter(QTreeWidget* list) : QObject(list), m_pList(list) { list->installEventFilter(this); }

bool CCheckKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_pList || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  // Space with a modifier, such as Ctrl+Space, is left to the list.
  if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
  QTreeWidgetItem* item = m_pList->currentItem();
  if (!item || !(item->flags() & Qt::ItemIsUserCheckable) || !(item->flags() & Qt::ItemIsEnabled)) return false;
  item->setCheckState(0, item->checkState(0) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
  // Consuming the key keeps the list from toggling the box back when the cell of the box is the
  // current one.
  return true;
}
