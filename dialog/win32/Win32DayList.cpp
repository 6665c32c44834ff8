// The Windows repair dialog's day list: a report-style list view whose rows
// carry check boxes (state images 1 cleared, 2 ticked), whose header shows a
// check box in column 0 (images of bitmap 129), and whose percent cells are
// drawn as progress bars. Also the dialog's icon.
#include "Win32RecoverDlg.h"

#include "PlatResource.h"

namespace {

// The check box bitmap is cut into images of this width; their height is taken from the bitmap
// itself.
constexpr int kCheckImageWidth = 16;
constexpr int kCheckImageGrowth = 3;
// Pixels of this colour turn transparent when ImageList_AddMasked adds the strip.
constexpr COLORREF kCheckImageMask = RGB(255, 0, 255);
// Counts the terminating zero, so GetItemText returns at most 511 UTF-16 units of a longer cell.
constexpr int kCellTextMax = 512;

RECT ToRect(const _struct_rect& rect) { return {rect.nLeft, rect.nTop, rect.nRight, rect.nBottom}; }

// A bitmap from the data of a bitmap resource (a DIB without file header).
HBITMAP BitmapFromResource(const std::string& bytes) {
  // Without a full header none of the fields read below would exist.
  if (bytes.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data());
  const BITMAPINFOHEADER& head = info->bmiHeader;
  size_t colours = head.biClrUsed;
  // A colour count of 0 means the full palette for depths up to 8 bits: at 8 bits that is 256
  // entries of 4 bytes, so with a 40-byte header the pixels start at 40 + 1024 = 1064.
  if (colours == 0 && head.biBitCount <= 8) colours = size_t{1} << head.biBitCount;
  size_t offset = head.biSize + colours * sizeof(RGBQUAD);
  // With the 40-byte header the three colour masks stand between header and pixels; longer headers
  // hold them inside biSize.
  if (head.biCompression == BI_BITFIELDS && head.biSize == sizeof(BITMAPINFOHEADER)) offset += 3 * sizeof(DWORD);
  if (offset >= bytes.size()) return nullptr;
  HDC screen = GetDC(nullptr);
  // The screen's DC makes the bitmap match the display's format. The caller owns the result and
  // must delete it.
  HBITMAP bitmap = CreateDIBitmap(screen, &head, CBM_INIT, bytes.data() + offset, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The image of icon id that suits size pixels, from the resource module.
HICON IconFromModule(unsigned id, int size) {
  std::string directory;
  if (!plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::Icon, id, directory)) return nullptr;
  auto* bytes = reinterpret_cast<PBYTE>(directory.data());
  // An icon resource is a directory of images in several sizes. This call picks the id of the best
  // match for size, and that image is a resource of its own, loaded next.
  const int image = LookupIconIdFromDirectoryEx(bytes, TRUE, size, size, LR_DEFAULTCOLOR);
  std::string data;
  if (image <= 0 || !plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::IconImage,
                                            static_cast<unsigned>(image), data)) {
    return nullptr;
  }
  // The icon is a private copy, not a shared one, so whoever keeps the handle must call
  // DestroyIcon.
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(data.data()), static_cast<DWORD>(data.size()), TRUE,
                                  0x00030000, size, size, LR_DEFAULTCOLOR);
}

// Opaque text output with an empty string paints the rectangle in the background colour, which
// saves creating a brush. The old background colour is put back for the next user of the DC.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// text centred on one line over area, drawn only inside part.
void DrawTextClipped(HDC dc, const std::wstring& text, RECT area, const RECT& part, COLORREF colour) {
  // Saves the text colour as well as the clipping, so RestoreDC undoes both. The text is centred
  // over area whatever part is: two calls with the same area and different parts place the letters
  // identically.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
  SetTextColor(dc, colour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RestoreDC(dc, saved);  // the clipping goes with it
}

}  // namespace

// The window must exist, as the icons are sent to it. WM_SETICON does not take over the handles;
// they stay with this object until its destructor. If an image fails to load, the window keeps the
// icon it had for that size.
void CWin32RecoverDlg::LoadIcons() {
  m_hIcon = IconFromModule(IDI_RECOVER, GetSystemMetrics(SM_CXICON));
  m_hSmallIcon = IconFromModule(IDI_RECOVER, GetSystemMetrics(SM_CXSMICON));
  if (m_hIcon) SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  if (m_hSmallIcon) SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
}

// ---------------------------------------------------------------- rows and their boxes

int CWin32RecoverDlg::GetItemCount() const {
  return static_cast<int>(SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0));
}

// The state image index sits in bits 12 to 15 of the item state: 0x2000 >> 12 gives 2, a ticked
// box. A row outside the list gives CHECK_NONE.
int CWin32RecoverDlg::GetItemCheck(int row) const {
  if (row < 0 || row >= GetItemCount()) return CHECK_NONE;
  const LRESULT state = SendMessageW(m_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
  return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12);
}

void CWin32RecoverDlg::SetItemCheck(int row, int image) {
  // Row -1 would mean every row to the list view.
  if (row < 0 || row >= GetItemCount()) return;
  LVITEMW item = {};
  // The mask limits the change to the check box; selection and focus of the row stay as they are.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(image));
  // A real change comes back at once as LVN_ITEMCHANGED to the logic.
  SendMessageW(m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Column 0's image index is the header's check state. Without HDF_IMAGE in the format no box is
// shown, so the index would mean nothing and CHECK_NONE is returned.
int CWin32RecoverDlg::GetHeaderCheck() const {
  HDITEMW item = {};
  item.mask = HDI_IMAGE | HDI_FORMAT;
  if (!SendMessageW(m_hHeader, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return CHECK_NONE;
  return (item.fmt & HDF_IMAGE) ? item.iImage : CHECK_NONE;
}

// Changes the image index alone. The box shows because InstallHeaderCheck has set HDF_IMAGE and
// the image list before.
void CWin32RecoverDlg::SetHeaderCheck(int image) {
  HDITEMW item = {};
  item.mask = HDI_IMAGE;
  item.iImage = image;
  SendMessageW(m_hHeader, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Column 0 must already be inserted, since the box is an attribute of that header item. The image
// list is built once and kept in m_hImgCheck until the destructor, so a repeated call merely
// installs it again and clears the box.
void CWin32RecoverDlg::InstallHeaderCheck() {
  std::string bytes;
  if (!m_hImgCheck &&
      plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::Bitmap, IDB_CHECKBOXES, bytes)) {
    if (HBITMAP strip = BitmapFromResource(bytes)) {
      BITMAP size = {};
      GetObjectW(strip, sizeof size, &size);
      // The number of images follows from the strip's width: 48 pixels would give 48 / 16 = 3.
      m_hImgCheck = ImageList_Create(kCheckImageWidth, size.bmHeight, ILC_COLOR24 | ILC_MASK,
                                     size.bmWidth / kCheckImageWidth, kCheckImageGrowth);
      if (m_hImgCheck) ImageList_AddMasked(m_hImgCheck, strip, kCheckImageMask);
      // The image list holds its own copy of the pixels, so the strip can go.
      DeleteObject(strip);
    }
  }
  SendMessageW(m_hHeader, HDM_SETIMAGELIST, HDSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImgCheck));
  HDITEMW item = {};
  item.mask = HDI_FORMAT | HDI_IMAGE;
  // The present format is read first so that adding HDF_IMAGE keeps the title's alignment and text
  // flags.
  SendMessageW(m_hHeader, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  item.fmt |= HDF_IMAGE;
  item.iImage = CHECK_CLEARED;
  SendMessageW(m_hHeader, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The list view copies the cell into the local buffer, which is then converted to the ANSI code
// page. The buffer starts zeroed, so a cell that yields nothing gives an empty string.
std::string CWin32RecoverDlg::GetItemText(int row, int column) const {
  wchar_t text[kCellTextMax] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = kCellTextMax;
  SendMessageW(m_hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return AnsiOf(text);
}

void CWin32RecoverDlg::EnsureVisible(int row) {
  // FALSE asks for the whole row: a partly visible one is scrolled fully into view.
  SendMessageW(m_hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// ---------------------------------------------------------------- columns and rows

void CWin32RecoverDlg::InsertColumn(int column, const std::string& title, EColumnAlign align, int width) {
  std::wstring text = WideOf(title);
  LVCOLUMNW info = {};
  info.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  info.fmt = align == EColumnAlign::Right ? LVCFMT_RIGHT : LVCFMT_LEFT;
  info.cx = width;
  info.pszText = text.data();
  info.iSubItem = column;
  SendMessageW(m_hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
}

// The style is passed as mask and as value, so its bits are added and the other extended styles
// stay.
void CWin32RecoverDlg::AddListExtendedStyle(unsigned style) {
  SendMessageW(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, style, style);
}

// Sets the text of column 0; the other columns are filled by SetItemText once the row exists. The
// state image is given at insertion, so the row starts with a cleared box.
void CWin32RecoverDlg::InsertItem(int row, const std::string& text) {
  std::wstring wide = WideOf(text);
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.iItem = row;
  item.pszText = wide.data();
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(CHECK_CLEARED);
  SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void CWin32RecoverDlg::SetItemText(int row, int column, const std::string& text) {
  std::wstring wide = WideOf(text);
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = wide.data();
  SendMessageW(m_hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void CWin32RecoverDlg::DeleteAllItems() { SendMessageW(m_hList, LVM_DELETEALLITEMS, 0, 0); }

// WM_NEXTDLGCTL with TRUE takes a window handle and lets the dialog manager move the focus, which
// keeps the default button's look right; a bare SetFocus would not.
void CWin32RecoverDlg::FocusList() { SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hList), TRUE); }

// ---------------------------------------------------------------- percent cells

bool CWin32RecoverDlg::GetCellRect(int subItem, int row, RECT& rect) const {
  // The rectangle is also the message's input: top carries the column and left the part wanted,
  // before both are overwritten with the result.
  rect = {};
  if (subItem != 0) {
    rect.top = subItem;
    rect.left = LVIR_BOUNDS;
    return SendMessageW(m_hList, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)) != 0;
  }
  // For column 0 the list view reports the bounds of the entire row. The right edge is therefore
  // pulled back to where column 1 begins; with a single column the row's bounds are already right.
  rect.left = LVIR_BOUNDS;
  if (!SendMessageW(m_hList, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect))) return false;
  if (SendMessageW(m_hHeader, HDM_GETITEMCOUNT, 0, 0) > 1) {
    RECT next = {};
    next.top = 1;
    next.left = LVIR_BOUNDS;
    if (SendMessageW(m_hList, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&next)))
      rect.right = next.left;
  }
  return true;
}

// The list view asks stage by stage, and each answer requests the next: first per row, then per
// cell. Without the first two answers the cell stage would never arrive. The result travels back
// through OnNotify and DWLP_MSGRESULT.
LRESULT CWin32RecoverDlg::OnListCustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw.nmcd.dwItemSpec);
      const std::string text = GetItemText(row, draw.iSubItem);
      // The text itself selects the bar: "45%" is drawn here, while "45" or an empty cell is left
      // to the list view.
      if (text.empty() || text.back() != '%') return CDRF_DODEFAULT;
      DrawProgressCell(draw.nmcd.hdc, row, draw.iSubItem, text);
      // Keeps the list view from painting its own text over the bar.
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void CWin32RecoverDlg::DrawProgressCell(HDC dc, int row, int subItem, const std::string& text) {
  RECT cell;
  if (!GetCellRect(subItem, row, cell)) return;
  const _struct_progress_cell layout = LayoutProgressCell({cell.left, cell.top, cell.right, cell.bottom}, text);
  // The highlight needs both a selected row and the focus in the list; otherwise the cell gets the
  // plain background.
  const bool selected =
      GetFocus() == m_hList &&
      (SendMessageW(m_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
  // Since default drawing is skipped, the whole cell has to be painted, including the margin
  // around the frame.
  FillSolid(dc, cell, selected ? m_colours.clrHiLight : m_colours.clrTextBk);
  // A one-pixel frame with the pen and brush the list has selected.
  Rectangle(dc, layout.rcFrame.nLeft, layout.rcFrame.nTop, layout.rcFrame.nRight, layout.rcFrame.nBottom);
  const RECT filled = ToRect(layout.FilledPart());
  const RECT empty = ToRect(layout.EmptyPart());
  FillSolid(dc, filled, m_colours.clrHotLight);
  FillSolid(dc, empty, m_colours.clrFace);
  const std::wstring wide = WideOf(text);
  // Opaque mode would paint a box behind the letters and cover the bar.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = GetTextColor(dc);
  // The same text is drawn twice at the same place, each time clipped to one part of the bar. A
  // digit that straddles the boundary thus changes colour in the middle and stays readable on both
  // grounds.
  DrawTextClipped(dc, wide, ToRect(layout.rcBar), filled, m_colours.clrTextBk);
  DrawTextClipped(dc, wide, ToRect(layout.rcBar), empty, m_colours.clrText);
  // The list view goes on using this DC for other cells, so its colour and mode are put back.
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}
