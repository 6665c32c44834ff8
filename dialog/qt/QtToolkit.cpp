// The Qt toolkit of Mendora4: the application object, message boxes through
// Qt where there is a display, and the repair dialog. Without a display the
// automatic mode runs on Qt's offscreen platform.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>

#include "DialogToolkit.h"
#include "PlatResource.h"
#include "QtRecoverDialog.h"

#if defined(__SANITIZE_ADDRESS__)
#define M4_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define M4_LEAK_CHECKED 1
#endif
#endif
#ifdef M4_LEAK_CHECKED
// The leak checker of the sanitizer builds: fontconfig, which Qt reads the
// fonts through, keeps its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

int* g_pArgc = nullptr;
char** g_pArgv = nullptr;
// Lives until the process ends: destroying it among the static objects at exit
// would run after Qt's own have gone.
QApplication* g_pApplication = nullptr;

bool HasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

// The application object, made on first use; on the offscreen platform
// unless there is a display.
void EnsureApplication() {
  if (QApplication::instance()) return;
  if (!HasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
  g_pApplication = new QApplication(*g_pArgc, g_pArgv);
}

std::unique_ptr<IRecoverDialog> MakeDialog(CRecoverApp&) { return std::make_unique<CQtRecoverDialog>(); }

}  // namespace

// ---------------------------------------------------------------- dialog

CQtRecoverDialog::~CQtRecoverDialog() {
  if (m_pDlg) Destroy();
  m_pDlg.reset();
  m_pView.reset();
  m_pWindow.reset();
}

bool CQtRecoverDialog::Prepare(std::string& reason) {
  if (!HasDisplay() && !g_bAutoMode) {
    reason = kNoDisplayReason;
    return false;
  }
  EnsureApplication();
  return m_pWindow || Create(reason);
}

bool CQtRecoverDialog::Create(std::string& error) {
  m_pWindow = LoadDialogForm(error);
  if (!m_pWindow) return false;
  m_pView = std::make_unique<CQtDlgView>(*m_pWindow);
  m_pDlg = std::make_unique<CRecoverDlg>(*m_pView);
  m_pView->Attach(m_pDlg.get());
  return true;
}

void CQtRecoverDialog::Show() {
  std::string icon;
  if (plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::Icon, IDI_RECOVER, icon)) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(icon.data()), static_cast<uint>(icon.size()), "ICO"))
      m_pWindow->setWindowIcon(QIcon(pixmap));
  }
  m_pWindow->setFixedSize(m_pWindow->size());
  m_pDlg->OnInitDialog();
  m_pWindow->show();
}

int CQtRecoverDialog::DoModal() {
  std::string error;
  if (!m_pWindow && !Create(error)) return -1;
  Show();
  const int result = m_pWindow->exec();
  Destroy();
  return result;
}

void CQtRecoverDialog::Destroy() {
  if (m_bDestroyed || !m_pDlg) return;
  m_bDestroyed = true;
  for (unsigned id : {TIMER_PROGRESS, TIMER_AUTO_EXIT}) m_pView->KillTimer(id);
  m_pWindow->hide();
  m_pDlg->OnDestroy();
  m_pView->Attach(nullptr);
}

// ---------------------------------------------------------------- toolkit

void PrepareDialogToolkit(CRecoverApp& app, int& argc, char** argv) {
  g_pArgc = &argc;
  g_pArgv = argv;
  if (HasDisplay()) {
    EnsureApplication();
    plat::SetMessageBoxHandler([](const std::u16string& text, const std::u16string& caption) {
      QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                      QMessageBox::Ok);
      box.exec();
    });
  }
  app.SetDialogFactory(MakeDialog);
}
