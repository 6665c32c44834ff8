// The percent cells of the Windows day list, checked in an image of the list
// rendered through WM_PRINT into a bitmap: the frame, the split point of the
// two fills and the two colours of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CheckListCtrl.h"
#include "PlatResource.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "TestSupport.h"
#include "Win32RecoverDlg.h"

namespace {

// The client area of a window as drawn by the window itself.
class CRenderedWindow {
 public:
  explicit CRenderedWindow(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    m_nWidth = client.right;
    m_nHeight = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_nWidth;
    info.bmiHeader.biHeight = -m_nHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    m_arPixel.assign(pixels, pixels + static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight));
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }
  COLORREF At(int x, int y) const {
    const uint32_t bgra = m_arPixel[static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x)];
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
  }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

 private:
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<uint32_t> m_arPixel;
};

// How the pixels of one bar fall: inside the text's box and outside it,
// left and right of the split point.
struct _struct_bar_count {
  int nWrongFill = 0;           // outside the text: not the colour of its side
  int nTextOnFilled = 0;        // inside the text, filled side: window colour (the text)
  int nTextColourOnFilled = 0;  // ... text colour (wrong)
  int nTextOnEmpty = 0;         // inside the text, empty side: text colour (the text)
  int nWindowOnEmpty = 0;       // ... window colour (wrong)
};

class Win32ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pModule = plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/zel4enu.dll");
    ASSERT_NE(m_pModule, nullptr);
    SetResourceModule(m_pModule);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    g_bAutoMode = false;
    // Three day folders, no recordings: three rows.
    const std::string store = m_sandbox.Root() + "\\store";
    for (const char* day : {"zel_20170115", "zel_20170116", "zel_20170117"}) m4test::MakeFolders(store + "\\" + day);
    m4test::MakeFolders(m_sandbox.ProgramFolder() + "etc");
    ASSERT_TRUE(plat::WriteProfileString("MAIN", "SaveFolder", store, m_sandbox.ProgramFolder() + "etc\\config4.ini"));
    m_pDlg = std::make_unique<CWin32RecoverDlg>();
    ASSERT_TRUE(m_pDlg->Create());
    ShowWindow(m_pDlg->GetSafeHwnd(), SW_SHOWNORMAL);
  }
  void TearDown() override {
    m_pDlg.reset();
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_pModule);
    SetConfigPath("");
  }

  // Width of a text in the list's font.
  int TextWidth(const std::string& text) const {
    HDC dc = GetDC(m_pDlg->GetListWindow());
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_pDlg->GetListWindow(), WM_GETFONT, 0, 0)));
    SIZE size = {};
    const std::wstring wide = WideOf(text);
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(m_pDlg->GetListWindow(), dc);
    return size.cx;
  }

  _struct_bar_count CountBar(const CRenderedWindow& image, const _struct_progress_cell& cell, int textWidth) const {
    const _struct_list_colours& c = m_pDlg->Colours();
    // The text's box, centred in the bar area, with a pixel to spare.
    const int textLeft = cell.rcBar.nLeft + (cell.rcBar.Width() - textWidth) / 2 - 2;
    const int textRight = textLeft + textWidth + 4;
    _struct_bar_count count;
    for (int y = cell.rcBar.nTop; y < cell.rcBar.nBottom; ++y) {
      for (int x = cell.rcBar.nLeft; x < cell.rcBar.nRight; ++x) {
        const COLORREF pixel = image.At(x, y);
        const bool filled = x < cell.nSplit;
        if (x < textLeft || x >= textRight) {
          if (pixel != (filled ? c.clrHotLight : c.clrFace)) ++count.nWrongFill;
        } else if (filled) {
          count.nTextOnFilled += pixel == c.clrTextBk;
          count.nTextColourOnFilled += pixel == c.clrText;
        } else {
          count.nTextOnEmpty += pixel == c.clrText;
          count.nWindowOnEmpty += pixel == c.clrTextBk;
        }
      }
    }
    return count;
  }

  m4test::CSandbox m_sandbox;
  plat::CResourceModule* m_pModule = nullptr;
  std::unique_ptr<CWin32RecoverDlg> m_pDlg;
};

TEST_F(Win32ProgressBarTest, TheBarFillsItsShareAndTheTextTakesTheColourOfEachSide) {
  CWin32RecoverDlg& dlg = *m_pDlg;
  const _struct_list_colours& c = dlg.Colours();
  ASSERT_EQ(c.clrHotLight, GetSysColor(COLOR_HOTLIGHT));
  ASSERT_EQ(c.clrFace, GetSysColor(COLOR_BTNFACE));
  ASSERT_NE(c.clrHotLight, c.clrFace);
  ASSERT_NE(c.clrText, c.clrTextBk);
  ASSERT_EQ(dlg.GetItemCount(), 3);
  const int percents[] = {0, 45, 100};
  for (int row = 0; row < 3; ++row) dlg.SetItemText(row, 1, PercentText(percents[row]));
  const CRenderedWindow image(dlg.GetListWindow());

  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(PercentText(percents[row]));
    RECT rect;
    ASSERT_TRUE(dlg.GetCellRect(1, row, rect));
    ASSERT_LE(rect.right, image.Width());
    ASSERT_LE(rect.bottom, image.Height());
    const _struct_progress_cell cell =
        LayoutProgressCell({rect.left, rect.top, rect.right, rect.bottom}, PercentText(percents[row]));
    ASSERT_TRUE(cell.bBar);
    EXPECT_EQ(cell.nSplit - cell.rcBar.nLeft, MulDivRound(percents[row], cell.rcBar.Width(), 100));
    const _struct_bar_count count = CountBar(image, cell, TextWidth(PercentText(percents[row])));
    EXPECT_EQ(count.nWrongFill, 0) << "the fills meet at the split point";
    EXPECT_EQ(count.nTextColourOnFilled, 0);
    EXPECT_EQ(count.nWindowOnEmpty, 0);
    EXPECT_EQ(count.nTextOnFilled > 0, percents[row] > 0) << "text over the filled part in the window colour";
    EXPECT_EQ(count.nTextOnEmpty > 0, percents[row] < 100) << "text over the empty part in the text colour";

    // The one-pixel frame around the bar area, all of one colour.
    const int midX = (cell.rcFrame.nLeft + cell.rcFrame.nRight) / 2;
    const int midY = (cell.rcFrame.nTop + cell.rcFrame.nBottom) / 2;
    const COLORREF frame = image.At(cell.rcFrame.nLeft, midY);
    EXPECT_EQ(image.At(cell.rcFrame.nRight - 1, midY), frame);
    EXPECT_EQ(image.At(midX, cell.rcFrame.nTop), frame);
    EXPECT_EQ(image.At(midX, cell.rcFrame.nBottom - 1), frame);
    EXPECT_NE(frame, c.clrHotLight);
    EXPECT_NE(frame, c.clrFace);
    // Outside the frame, the cell's own background (no row is selected).
    EXPECT_EQ(image.At(cell.rcFrame.nLeft - 1, midY), c.clrTextBk);
  }

  // A cell whose text does not end in "%" is the list's own: no bar there
  // (its edges are the grid lines, drawn in the face colour).
  RECT status;
  ASSERT_TRUE(dlg.GetCellRect(2, 1, status));
  int barPixels = 0;
  for (int y = status.top + 1; y < status.bottom - 1; ++y) {
    for (int x = status.left + 1; x < std::min<int>(status.right, image.Width()) - 1; ++x)
      barPixels += image.At(x, y) == c.clrHotLight || image.At(x, y) == c.clrFace;
  }
  EXPECT_EQ(barPixels, 0);
}

TEST_F(Win32ProgressBarTest, TheFirstColumnsCellEndsWhereTheSecondBegins) {
  RECT first;
  RECT second;
  ASSERT_TRUE(m_pDlg->GetCellRect(0, 0, first));
  ASSERT_TRUE(m_pDlg->GetCellRect(1, 0, second));
  EXPECT_EQ(first.right, second.left);
  EXPECT_EQ(first.top, second.top);
  EXPECT_EQ(second.right - second.left, 200) << "the width of column 1";
}

}  // namespace
