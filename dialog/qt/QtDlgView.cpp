/*
 * Connects the Qt window to the dialog's logic in both directions. The window is built from a form
 * resource, and its controls are indexed by their numeric controlId property. Events travel
 * through lambdas to m_pDlg, which is tested on each call, so whatever arrives before Attach or
 * after Attach(nullptr) is dropped. Calls from the logic look a control up by id and cast it; a
 * control that is absent or of another type turns the call into a no-op or a default result. The
 * view keeps a reference to the window, which must therefore outlive it.
 */
#include "QtDlgView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUiLoader>

#include "PlatResource.h"
#include "QtDayList.h"
#include "Recover.h"

namespace {

// The size is passed explicitly, so a zero byte inside the text does not end it.
QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Makes the form's top-level dialog a CQtDlgWindow.
class CDialogFormLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    // Only a dialog without a parent is replaced; one nested in the form stays a plain QDialog.
    if (className == QLatin1String("QDialog") && !parent) {
      auto* window = new CQtDlgWindow;
      // The base class would set the name, so this branch has to do it itself.
      window->setObjectName(name);
      return window;
    }
    return QUiLoader::createWidget(className, parent, name);
  }
};

}  // namespace

// ---------------------------------------------------------------- window

void CQtDlgWindow::closeEvent(QCloseEvent* event) {
  // An ignored close event leaves the window open; whether it ends is up to the logic behind
  // m_fnClose. Once the close command is removed, a request that still arrives goes nowhere.
  event->ignore();
  if (!m_bCloseRemoved && m_fnClose) m_fnClose();
}

void CQtDlgWindow::reject() {
  // The base reject() is not called, because it would end exec() without asking the logic.
  if (m_fnCancel) m_fnCancel();
}

std::unique_ptr<CQtDlgWindow> LoadDialogForm(std::string& error) {
  std::string bytes;
  if (!plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::Dialog, IDD_RECOVER_DIALOG, bytes) ||
      bytes.empty()) {
    error = "the language module has no dialog 102";
    return nullptr;
  }
  // QBuffer reads from this array through a pointer, so the array must live until load() has
  // returned.
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  CDialogFormLoader loader;
  QWidget* form = loader.load(&buffer);
  // The cast yields null both when loading failed and when the form's top-level widget is not a
  // QDialog; the delete below covers either case, as deleting null does nothing.
  auto* window = dynamic_cast<CQtDlgWindow*>(form);
  if (!window) {
    delete form;
    error = "dialog 102 of the language module cannot be read: " + loader.errorString().toStdString();
    return nullptr;
  }
  return std::unique_ptr<CQtDlgWindow>(window);
}

// ---------------------------------------------------------------- view

CQtDlgView::CQtDlgView(CQtDlgWindow& window) : m_window(window) {
  // The search goes through all levels of nesting. If two widgets carry the same id, the one found
  // later wins.
  for (QWidget* child : window.findChildren<QWidget*>()) {
    const QVariant id = child->property("controlId");
    if (id.isValid()) m_mapControl[id.toInt()] = child;
  }
  m_pList = qobject_cast<QTreeWidget*>(Control(IDC_LIST_DATE));
  if (m_pList) {
    // The list starts without columns; InsertColumn adds them.
    m_pList->setColumnCount(0);
    m_pHeader = new CCheckHeaderView(m_pList);
    m_pList->setHeader(m_pHeader);
    m_pHeader->setSectionsClickable(true);  // the list's own set-up of its header turns it off
    // The delegate reads the palette now, so later changes to the list's palette do not reach the
    // bars.
    m_pDelegate = new CProgressDelegate(m_pList->palette(), m_pList);
    m_pList->setItemDelegate(m_pDelegate);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Not stored, because the list is its parent and deletes it.
    new CCheckKeyFilter(m_pList);
  }
  // Otherwise a label guesses the format, and a folder name that looks like markup would be
  // rendered as such.
  if (auto* label = qobject_cast<QLabel*>(Control(IDC_STATIC_FOLDER))) label->setTextFormat(Qt::PlainText);
  m_fnMessageBox = [this](const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, ToQ(LoadStringAnsi(IDS_PROGRAM_TITLE)), ToQ(text), QMessageBox::Ok,
                    &m_window);
    box.exec();
  };
  m_fnPicker = [this](const std::string& title, std::string& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(&m_window, ToQ(title), ToQ(folder),
                                                             QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled; folder then keeps its old value.
    if (chosen.isEmpty()) return false;
    folder = chosen.toStdString();
    return true;
  };
  m_window.m_fnClose = [this] {
    if (m_pDlg) m_pDlg->OnClose();
  };
  m_window.m_fnCancel = [this] {
    if (m_pDlg) m_pDlg->OnCancel();
  };
  // Comes last because it connects signals of the list and the header set up above.
  ConnectControls();
}

CQtDlgView::~CQtDlgView() {
  // The timers are children of the window and survive the view. Left running, they would call into
  // a destroyed object; the two callbacks cleared below hold the same pointer.
  for (auto& [id, timer] : m_mapTimer) timer->stop();
  m_window.m_fnClose = nullptr;
  m_window.m_fnCancel = nullptr;
}

QWidget* CQtDlgView::Control(int id) const {
  auto it = m_mapControl.find(id);
  // The map holds QPointers, so a widget deleted in the meantime gives null just as an unknown id
  // does.
  return it == m_mapControl.end() ? nullptr : it->second.data();
}

void CQtDlgView::ConnectControls() {
  for (int id : {IDC_BTN_START, IDC_BTN_BROWSE}) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
      QObject::connect(button, &QAbstractButton::clicked, &m_window, [this, id] { OnCommand(id); });
  }
  if (auto* combo = qobject_cast<QComboBox*>(Control(IDC_COMBO_CAMERA))) {
    // activated is emitted for the user's choices only, even when the same entry is picked again.
    QObject::connect(combo, &QComboBox::activated, &m_window, [this] {
      if (m_pDlg) m_pDlg->OnCameraSelChange();
    });
  }
  // The header is created together with the list, so this test covers both connections below.
  if (!m_pList) return;
  // A row's box changed, by a click or by the program: the list reports it
  // at once, before the change returns.
  QObject::connect(m_pList->model(), &QAbstractItemModel::dataChanged, &m_window,
                   [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                     // Text and alignment changes come through the same signal; the role test lets
                     // only check box changes reach the logic.
                     if (m_pDlg && roles.contains(Qt::CheckStateRole)) m_pDlg->OnListItemChanged(kListChangedState);
                   });
  QObject::connect(m_pHeader, &QHeaderView::sectionClicked, &m_window, [this](int section) {
    if (m_pDlg) m_pDlg->OnHeaderItemClicked(section);
  });
}

// Shared by real button clicks and by PostCommand. Ids other than the two buttons are ignored.
void CQtDlgView::OnCommand(int id) {
  if (!m_pDlg) return;
  if (id == IDC_BTN_START) m_pDlg->OnStartButton();
  else if (id == IDC_BTN_BROWSE) m_pDlg->OnBrowseButton();
}

QTreeWidgetItem* CQtDlgView::Item(int row) const {
  if (!m_pList || row < 0 || row >= m_pList->topLevelItemCount()) return nullptr;
  return m_pList->topLevelItem(row);
}

// ---------------------------------------------------------------- day list

int CQtDlgView::GetItemCount() const { return m_pList ? m_pList->topLevelItemCount() : 0; }

int CQtDlgView::GetItemCheck(int row) const {
  const QTreeWidgetItem* item = Item(row);
  if (!item) return CHECK_NONE;
  // A partially checked box counts as ticked.
  return item->checkState(0) == Qt::Unchecked ? CHECK_CLEARED : CHECK_TICKED;
}

void CQtDlgView::SetItemCheck(int row, int image) {
  QTreeWidgetItem* item = Item(row);
  // CHECK_NONE is refused, since a row always has a box.
  if (!item || (image != CHECK_CLEARED && image != CHECK_TICKED)) return;
  // Reported through the model's change signal when the state really changes.
  item->setCheckState(0, image == CHECK_TICKED ? Qt::Checked : Qt::Unchecked);
}

int CQtDlgView::GetHeaderCheck() const { return m_pHeader ? m_pHeader->Check() : CHECK_NONE; }

void CQtDlgView::SetHeaderCheck(int image) {
  // Only repaints and reports nothing, unlike SetItemCheck, so setting the header's box does not
  // call back into the logic.
  if (m_pHeader) m_pHeader->SetCheck(image);
}

void CQtDlgView::InstallHeaderCheck() {
  if (!m_pList) return;
  // Room for the box before the title of column 0: an empty image, as the
  // header of the system's list view shows its image before the text.
  const int size = m_pHeader->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_pHeader);
  // The transparent icon only pushes the title to the right; the visible box is painted over that
  // space by CCheckHeaderView.
  QPixmap room(size, size);
  room.fill(Qt::transparent);
  m_pList->headerItem()->setIcon(0, QIcon(room));
  SetHeaderCheck(CHECK_CLEARED);
}

std::string CQtDlgView::GetItemText(int row, int column) const {
  const QTreeWidgetItem* item = Item(row);
  // A missing row gives the same empty string as an empty cell.
  return item ? item->text(column).toStdString() : std::string();
}

void CQtDlgView::EnsureVisible(int row) {
  if (QTreeWidgetItem* item = Item(row)) m_pList->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void CQtDlgView::InsertColumn(int column, const std::string& title, EColumnAlign align, int width) {
  if (!m_pList) return;
  // The count only grows: column 3 in a list without columns makes four. An index that already
  // exists is overwritten, and nothing is shifted.
  if (m_pList->columnCount() <= column) m_pList->setColumnCount(column + 1);
  // The first column is left-aligned whatever its format asks, as the
  // system's list view shows it: its text follows the row's check box.
  const bool right = align == EColumnAlign::Right && column != 0;
  const Qt::Alignment alignment = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  // Kept for InsertItem, which applies it to each new row. Rows already in the list are not
  // realigned, so columns should be set up before rows.
  m_mapColumnAlign[column] = alignment;
  m_pList->headerItem()->setText(column, ToQ(title));
  m_pList->headerItem()->setTextAlignment(column, alignment);
  m_pList->setColumnWidth(column, width);
}

void CQtDlgView::AddListExtendedStyle(unsigned style) {
  // Full-row selection and check boxes are how this list is made; the grid
  // is drawn by the cells' delegate.
  if (m_pDelegate && (style & kListGridLines)) {
    // Styles are only added, so a call without the grid bit leaves an existing grid on. The
    // delegate's flag causes no repaint by itself, hence the update.
    m_pDelegate->SetGridLines(true);
    m_pList->viewport()->update();
  }
}

void CQtDlgView::InsertItem(int row, const std::string& text) {
  if (!m_pList) return;
  auto* item = new QTreeWidgetItem;
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
  // The item is not in the list yet, so setting its first state and text is not reported to the
  // logic as a change.
  item->setCheckState(0, Qt::Unchecked);
  item->setText(0, ToQ(text));
  for (const auto& [column, alignment] : m_mapColumnAlign) item->setTextAlignment(column, alignment);
  // An index out of range is moved to the nearest end: with three rows, 9 appends at 3 and -1
  // inserts at 0. The list takes ownership of the item.
  m_pList->insertTopLevelItem(std::clamp(row, 0, m_pList->topLevelItemCount()), item);
}

void CQtDlgView::SetItemText(int row, int column, const std::string& text) {
  // A text ending in "%" makes the delegate draw the cell as a bar.
  if (QTreeWidgetItem* item = Item(row)) item->setText(column, ToQ(text));
}

void CQtDlgView::DeleteAllItems() {
  // Removes the rows but keeps the header and its columns, so new rows can follow at once.
  if (m_pList) m_pList->clear();
}

void CQtDlgView::FocusList() {
  if (m_pList) m_pList->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- other controls

void CQtDlgView::SetControlText(int id, const std::string& text) {
  QWidget* control = Control(id);
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(ToQ(text));
  else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(ToQ(text));
}

void CQtDlgView::EnableControl(int id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

int CQtDlgView::GetControlCheck(int id) const {
  auto* box = qobject_cast<QCheckBox*>(Control(id));
  // Gives 0 for a control that is not a check box as well as for a cleared one.
  return box && box->isChecked() ? 1 : 0;
}

void CQtDlgView::SetControlCheck(int id, int check) {
  if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(check != 0);
}

void CQtDlgView::DisableAllControls() {
  for (auto& [id, control] : m_mapControl) {
    if (control) control->setEnabled(false);
  }
}

void CQtDlgView::RemoveCloseCommand() {
  // The flag makes closeEvent drop requests that arrive even without the button, for example from
  // the window manager's own menu or a shortcut.
  m_window.m_bCloseRemoved = true;
  // Read before the flags change, because setWindowFlags hides the window; a window that was
  // visible has to be shown again.
  const bool visible = m_window.isVisible();
  // The window manager leaves the close button out only of a customised title bar.
  m_window.setWindowFlags((m_window.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                          ~Qt::WindowCloseButtonHint);
  if (visible) m_window.show();
}

void CQtDlgView::AddComboEntry(const std::string& text, int data) {
  if (auto* combo = qobject_cast<QComboBox*>(Control(IDC_COMBO_CAMERA))) {
    // Adding the first entry to an empty combo box also selects it, and that must stay silent.
    const QSignalBlocker quiet(combo);
    combo->addItem(ToQ(text), data);
  }
}

void CQtDlgView::SelectComboEntry(int index) {
  if (auto* combo = qobject_cast<QComboBox*>(Control(IDC_COMBO_CAMERA))) {
    const QSignalBlocker quiet(combo);  // a selection by the program is not reported
    combo->setCurrentIndex(index);
  }
}

int CQtDlgView::GetComboSelectionData() const {
  auto* combo = qobject_cast<QComboBox*>(Control(IDC_COMBO_CAMERA));
  // With nothing selected the result is 0, which cannot be told from an entry whose data is 0.
  if (!combo || combo->currentIndex() < 0) return 0;
  return combo->currentData().toInt();
}

// ---------------------------------------------------------------- window

void CQtDlgView::SetTimer(unsigned id, int milliseconds) {
  // A reference into the map: a new id starts as null, and the timer made below is stored through
  // it. Later calls with the same id reuse that timer.
  QTimer*& timer = m_mapTimer[id];
  if (!timer) {
    timer = new QTimer(&m_window);
    // A coarse timer may fire 5 % early: the automatic exit must not come
    // before its five seconds.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_window, [this, id] {
      if (m_pDlg) m_pDlg->OnTimer(id);
    });
  }
  // Starting a running timer restarts it with the new interval. It then fires repeatedly until
  // KillTimer stops it.
  timer->start(milliseconds);
}

const QTimer* CQtDlgView::Timer(unsigned id) const {
  auto it = m_mapTimer.find(id);
  return it == m_mapTimer.end() ? nullptr : it->second;
}

void CQtDlgView::KillTimer(unsigned id) {
  auto it = m_mapTimer.find(id);
  // Only stopped, not removed, so Timer() still finds it and SetTimer can start it again.
  if (it != m_mapTimer.end()) it->second->stop();
}

void CQtDlgView::PostCommand(int id) {
  // Queued, so the command runs from the event loop after the current handler has returned, even
  // when posted from this thread.
  QMetaObject::invokeMethod(&m_window, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

void CQtDlgView::PostQuit() {
  // Also queued, so the caller finishes first; exec() then returns Accepted. EndDialog ends the
  // loop directly, with Rejected.
  QMetaObject::invokeMethod(&m_window, [this] { m_window.EndModal(QDialog::Accepted); }, Qt::QueuedConnection);
}

void CQtDlgView::EndDialog() { m_window.EndModal(QDialog::Rejected); }

// Blocks the calling thread: on the window's own thread nothing is repainted and no timer fires
// until it returns.
void CQtDlgView::WaitMilliseconds(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

// ---------------------------------------------------------------- boxes

void CQtDlgView::MessageBox(const std::string& text) {
  if (m_fnMessageBox) m_fnMessageBox(text);
}

bool CQtDlgView::BrowseFolder(const std::string& title, std::string& folder) {
  // Without a picker the answer is false, as for a cancelled choice. folder goes in as the
  // starting directory and comes back as the chosen one.
  return m_fnPicker && m_fnPicker(title, folder);
}
