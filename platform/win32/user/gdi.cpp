// GDI stand-in for reading cursor bitmaps.
//
//   1. objects         bitmaps and device contexts in one table (handles are never reused)
//   2. the arrow       our own 32 x 64 monochrome IDC_ARROW: AND mask rows 0-31, XOR rows 32-63
//   3. the calls       GetIconInfo (the arrow and a module's icons), GetObjectA, DeleteObject, GetDC, ReleaseDC, CreateCompatibleDC,
//                      DeleteDC, GetDIBits
#include "platform/win32/user/dialog_internal.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// ---- 1. objects ----

struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  WORD bitsPerPixel = 1;  // 1 (monochrome, rows word-aligned, leftmost pixel in the top bit) or 32
  std::vector<BYTE> bits;  // top row first

  // Monochrome rows round up to whole 16-bit words, so a 32-pixel width gives (32 + 15) / 16 * 2 =
  // 4 bytes and a 20-pixel width also gives 4. 32-bit rows have no padding: 4 bytes per pixel.
  LONG RowBytes() const { return bitsPerPixel == 1 ? (width + 15) / 16 * 2 : width * 4; }
  // 0x00RRGGBB of a pixel; a monochrome 1 is white.
  DWORD Pixel(LONG x, LONG y) const {
    // x and y are not checked here, so callers keep them inside width and height. The row start
    // steps by RowBytes, which skips the monochrome padding.
    const BYTE* row = bits.data() + size_t(y) * size_t(RowBytes());
    // Bit 7 of each byte is the leftmost of its eight pixels: x = 10 reads byte 1 with the mask
    // 0x80 >> 2 = 0x20.
    if (bitsPerPixel == 1) return (row[x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFFu : 0u;
    DWORD value;
    // memcpy avoids an unaligned read. The value comes back in the byte order it was stored, and
    // GetIconInfo stores host-order 0x00RRGGBB.
    std::memcpy(&value, row + x * 4, 4);
    return value;
  }
};

// Window contexts come from GetDC and leave only through ReleaseDC. Memory contexts come from
// CreateCompatibleDC and leave only through DeleteDC.
enum class DcKind { Window, Memory };

struct DeviceContext {
  DcKind kind;
  HWND window;  // null: the screen
};

// One mutex guards both maps and both counters. Each handle's value is its map key.
struct GdiTable {
  std::mutex lock;
  std::map<uintptr_t, Bitmap> bitmaps;
  std::map<uintptr_t, DeviceContext> contexts;
  // Each counter only grows, by 4 per object, so a freed handle value is never handed out again.
  // The separate bases keep bitmap and context values apart.
  uintptr_t nextBitmap = uintptr_t(0x0505) << 32;
  uintptr_t nextContext = uintptr_t(0x0101) << 32;
};

GdiTable& GdiObjects() {
  static GdiTable* table = new GdiTable;  // never destroyed: late destructors may still free objects
  return *table;
}

// Caller holds the lock.
HBITMAP AddBitmap(GdiTable& table, Bitmap bitmap) {
  // The counter moves before the insert, so the first bitmap handle is the base plus 4 and never
  // the base itself.
  table.nextBitmap += 4;
  table.bitmaps[table.nextBitmap] = std::move(bitmap);
  return reinterpret_cast<HBITMAP>(table.nextBitmap);
}

// Unlike AddBitmap, this takes the lock itself, so callers must not hold it.
HDC AddContext(DcKind kind, HWND window) {
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  table.nextContext += 4;
  table.contexts[table.nextContext] = DeviceContext{kind, window};
  return reinterpret_cast<HDC>(table.nextContext);
}

bool IsStockObject(HGDIOBJ object) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(object);
  // Twenty values count as stock, from 0x01900010 to 0x01900010 + 76 = 0x0190005C in steps of 4.
  // DeleteObject answers TRUE for them without touching the table.
  return value >= 0x01900010 && value <= 0x01900010 + 19 * 4 && (value - 0x01900010) % 4 == 0;
}

// ---- 2. the arrow ----

// 'X' black outline, '.' white fill, anything else (and beyond the text) transparent.
const char* const kArrowRows[] = {
    "X",           "XX",           "X.X",         "X..X",       "X...X",      "X....X",     "X.....X",
    "X......X",    "X.......X",    "X........X",  "X.........X", "X......XXXXX", "X...X..X", "X..XX..X",
    "X.X  X..X",   "XX   X..X",    "X     X..X",  "      X..X",  "       XX",
};
constexpr uintptr_t kArrowCursor = 0x10003;  // LoadCursorA(NULL, IDC_ARROW)
// The mask bitmap stacks the AND and XOR halves of this 32-pixel square, so it is 64 rows high.
constexpr LONG kCursorSize = 32;

// Rows past the end of kArrowRows, and columns past a row's text, are taken as spaces, so they
// stay transparent.
Bitmap ArrowMask() {
  Bitmap mask;
  mask.width = kCursorSize;
  mask.height = kCursorSize * 2;
  mask.bitsPerPixel = 1;
  const LONG rowBytes = mask.RowBytes();
  // Every bit starts at zero, and AND 0 with XOR 0 draws black. Only transparent and white pixels
  // need bits set.
  mask.bits.assign(size_t(rowBytes) * size_t(mask.height), 0);
  const int shapeRows = int(sizeof kArrowRows / sizeof kArrowRows[0]);
  for (LONG y = 0; y < kCursorSize; ++y) {
    const char* shape = y < shapeRows ? kArrowRows[y] : "";
    const LONG shapeWidth = LONG(std::strlen(shape));
    for (LONG x = 0; x < kCursorSize; ++x) {
      const char c = x < shapeWidth ? shape[x] : ' ';
      const BYTE bit = BYTE(0x80 >> (x % 8));
      // A transparent pixel gets AND 1 and XOR 0, which leaves the screen as it is. With rowBytes
      // 4, pixel (10, 3) sets byte 3 * 4 + 1 = 13 with 0x20.
      if (c != 'X' && c != '.') mask.bits[size_t(y * rowBytes + x / 8)] |= bit;                  // AND: keep screen
      // White fill is AND 0 with XOR 1, written in the lower half at row y + 32.
      if (c == '.') mask.bits[size_t((y + kCursorSize) * rowBytes + x / 8)] |= bit;              // XOR: white
    }
  }
  return mask;
}

}  // namespace

// ---- 3. the calls ----

BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (!piconinfo) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  int width, height;
  std::vector<uint32_t> argb;
  // Module icons are tried first. Any handle that IconPixels does not know falls through to the
  // arrow check.
  if (platform::IconPixels(hIcon, &width, &height, &argb)) {
    // A module's icon: its colours, and a mask that is set where the image is transparent.
    Bitmap color, mask;
    color.width = mask.width = width;
    color.height = mask.height = height;
    color.bitsPerPixel = 32;
    color.bits.resize(size_t(width) * size_t(height) * 4);
    // Mask rows use the monochrome RowBytes width, not width * 4.
    mask.bits.assign(size_t(mask.RowBytes()) * size_t(height), 0);
    for (int i = 0; i < width * height; ++i) {
      // The colour bitmap drops alpha, which survives only as the mask bit.
      uint32_t rgb = argb[size_t(i)] & 0x00FFFFFFu;
      std::memcpy(color.bits.data() + size_t(i) * 4, &rgb, 4);
      // Alpha below 128 counts as transparent. The row is i / width and the column is i % width,
      // so with width 16, i = 35 sets row 2, byte 0, bit 0x80 >> 3.
      if ((argb[size_t(i)] >> 24) < 128)
        mask.bits[size_t((i / width) * mask.RowBytes() + (i % width) / 8)] |= BYTE(0x80 >> (i % width % 8));
    }
    // The lock is taken only after the pixels are built, so decoding runs unlocked.
    GdiTable& table = GdiObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    *piconinfo = {TRUE, DWORD(width / 2), DWORD(height / 2), AddBitmap(table, mask), AddBitmap(table, color)};
    return TRUE;
  }
  // Apart from module icons, only this one handle value is accepted.
  if (reinterpret_cast<uintptr_t>(hIcon) != kArrowCursor) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  piconinfo->fIcon = FALSE;
  piconinfo->xHotspot = 0;
  piconinfo->yHotspot = 0;
  // Each call makes a fresh 32 x 64 mask, and there is no colour bitmap, so the arrow is
  // monochrome.
  piconinfo->hbmMask = AddBitmap(table, ArrowMask());
  piconinfo->hbmColor = nullptr;
  return TRUE;
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // Only bitmaps are looked up, so a context handle fails here.
  auto found = table.bitmaps.find(reinterpret_cast<uintptr_t>(h));
  if (found == table.bitmaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // With no buffer, the call answers the size of BITMAP whatever c is.
  if (!pv) return int(sizeof(BITMAP));
  if (c <= 0) return 0;
  BITMAP record = {};
  record.bmWidth = found->second.width;
  record.bmHeight = found->second.height;
  record.bmWidthBytes = found->second.RowBytes();
  record.bmPlanes = 1;
  record.bmBitsPixel = found->second.bitsPerPixel;
  // At most c bytes are copied, so a short buffer receives only the leading fields.
  const size_t bytes = size_t(c) < sizeof record ? size_t(c) : sizeof record;
  std::memcpy(pv, &record, bytes);
  return int(bytes);
}

BOOL DeleteObject(HGDIOBJ ho) {
  if (!ho) return FALSE;
  if (IsStockObject(ho)) return TRUE;  // stock objects are never deleted
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  // Only bitmaps are erased here, so a context handle yields FALSE. A second delete of the same
  // handle also fails.
  return table.bitmaps.erase(reinterpret_cast<uintptr_t>(ho)) ? TRUE : FALSE;
}

HDC GetDC(HWND hWnd) {
  // A null window means the screen and is accepted.
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return AddContext(DcKind::Window, hWnd);
}

// The window argument is ignored. The call returns 1 only for a live Window-kind context,
// otherwise 0.
int ReleaseDC(HWND, HDC hDC) {
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.contexts.find(reinterpret_cast<uintptr_t>(hDC));
  if (found == table.contexts.end() || found->second.kind != DcKind::Window) return 0;
  table.contexts.erase(found);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  // A null hdc is allowed, but a non-null one must be a live context of either kind. The lock's
  // scope ends before AddContext takes it again.
  if (hdc) {
    GdiTable& table = GdiObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    if (!table.contexts.count(reinterpret_cast<uintptr_t>(hdc))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  return AddContext(DcKind::Memory, nullptr);
}

BOOL DeleteDC(HDC hdc) {
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.contexts.find(reinterpret_cast<uintptr_t>(hdc));
  // A context from GetDC goes back through ReleaseDC.
  if (found == table.contexts.end() || found->second.kind != DcKind::Memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  table.contexts.erase(found);
  return TRUE;
}

// Any live context of either kind is accepted, and its kind plays no part in the result.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  GdiTable& table = GdiObjects();
  std::lock_guard<std::mutex> lock(table.lock);
  auto bitmapEntry = table.bitmaps.find(reinterpret_cast<uintptr_t>(hbm));
  if (!table.contexts.count(reinterpret_cast<uintptr_t>(hdc)) || bitmapEntry == table.bitmaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Bitmap& bitmap = bitmapEntry->second;
  BITMAPINFOHEADER& header = lpbmi->bmiHeader;
  // In the query form, biSizeImage rounds rows to 32 bits: the 1-bit 32 x 64 arrow gives (32 + 31)
  // / 32 * 4 * 64 = 256.
  if (!lpvBits && header.biBitCount == 0) {  // the caller asks what the bitmap is
    header.biWidth = bitmap.width;
    header.biHeight = bitmap.height;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bitsPerPixel;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD((bitmap.bitsPerPixel * bitmap.width + 31) / 32 * 4 * bitmap.height);
    return int(bitmap.height);
  }
  // Only the form the cursor code reads: 32-bit BI_RGB rows of the bitmap's own size.
  const LONG rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth != bitmap.width ||
      rows != bitmap.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  header.biSizeImage = DWORD(bitmap.width) * 4 * DWORD(rows);
  // A start at or past the last row copies nothing.
  if (start >= UINT(rows)) return 0;
  // The line count is clamped to the rows left: with 64 rows, start 60 and cLines 10, 4 lines are
  // read.
  const UINT lines = cLines < UINT(rows) - start ? cLines : UINT(rows) - start;
  // With no buffer, the clamped count is still reported.
  if (!lpvBits) return int(lines);
  const bool bottomUp = header.biHeight > 0;
  BYTE* out = static_cast<BYTE*>(lpvBits);
  for (UINT i = 0; i < lines; ++i) {
    const UINT scan = start + i;  // scan line of the DIB
    // Bottom-up DIBs count scan lines from the bottom, so with 64 rows scan 0 reads bitmap row 63.
    const LONG y = bottomUp ? rows - 1 - LONG(scan) : LONG(scan);
    for (LONG x = 0; x < bitmap.width; ++x) {
      const DWORD pixel = bitmap.Pixel(x, y);
      // Output rows are width * 4 bytes with no padding, packed from the buffer's start whatever
      // start is.
      std::memcpy(out + (size_t(i) * size_t(bitmap.width) + size_t(x)) * 4, &pixel, 4);
    }
  }
  return int(lines);
}
