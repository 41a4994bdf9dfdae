// Icons of a module: an icon resource (type 14) holds a whole .ico file; LoadImageA and LoadIconA
// pick its image nearest to the size asked for. The image's pixels are decoded (PNG or BMP through
// GdkPixbuf) when someone reads them: GetIconInfo, or a view's window icon.
#include "platform/win32/user/dialog_internal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace platform {
namespace {

// Describes one image picked from an icon file. A handle maps to this record, and FindIcon hands
// out copies of it.
struct IconRecord {
  int width = 0;
  int height = 0;
  const BYTE* image = nullptr;  // in the program image: lives as long as the process
  size_t size = 0;
  // Set by LR_SHARED loads. Such records are kept by DestroyIcon.
  bool shared = false;
  const BYTE* file = nullptr;  // the whole icon file the image was picked from
  size_t fileSize = 0;
};

struct IconTable {
  std::mutex lock;
  std::map<uintptr_t, IconRecord> icons;
  // Shared loads with the same module, name key and picked size get back the handle already given.
  std::map<std::tuple<HINSTANCE, std::string, int, int>, uintptr_t> sharedIcons;
  // Handles step by 4, so the first is 0x30004, and values are never reused.
  uintptr_t next = 0x30000;
};

IconTable& Icons() {
  static IconTable* table = new IconTable;
  return *table;
}

// Both readers are little-endian.
uint32_t Read32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// The directory entry nearest to cx x cy (0 x 0: the first); false when the bytes are no icon file.
bool PickImage(const BYTE* file, size_t size, int cx, int cy, IconRecord* out) {
  // The file needs a 6-byte header with reserved 0 and type 1, then the entry count. Each
  // directory entry takes 16 bytes after it.
  if (size < 6 || Read16(file) != 0 || Read16(file + 2) != 1) return false;
  size_t count = Read16(file + 4);
  if (count == 0 || 6 + count * 16 > size) return false;
  long best = LONG_MAX;
  for (size_t i = 0; i < count; ++i) {
    const BYTE* entry = file + 6 + i * 16;
    // A size byte of 0 means 256.
    int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    uint32_t bytes = Read32(entry + 8), offset = Read32(entry + 12);
    // Entries whose data runs past the file are skipped. Comparing with size - offset keeps the
    // sum from overflowing.
    if (offset > size || bytes > size - offset) continue;
    // Asked for 32 x 32, entries of 16 x 16 and 48 x 48 both score 32, and the first wins, because
    // only a strictly smaller score replaces it. Asked for 0 x 0, the index is the score, so entry
    // 0 wins.
    long distance = (cx || cy) ? std::labs(width - cx) + std::labs(height - cy) : long(i);
    if (distance < best) {
      best = distance;
      *out = {width, height, file + offset, bytes, false};
    }
  }
  // Returns false when every entry was skipped.
  return best != LONG_MAX;
}

std::string NameKey(LPCSTR name) {
  // Numeric ids become "#" plus decimal (id 101 gives "#101"), so they key apart from most names.
  return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
}

}  // namespace

HICON LoadModuleIcon(HINSTANCE instance, LPCSTR name, int cx, int cy, bool shared) {
  HMODULE module = reinterpret_cast<HMODULE>(instance);
  HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(14));
  if (!found) return nullptr;
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  IconRecord record;
  // The record's image points into the locked resource, with no copy.
  if (!bytes || !PickImage(bytes, SizeofResource(module, found), cx, cy, &record)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  record.shared = shared;
  record.file = bytes;
  record.fileSize = SizeofResource(module, found);
  IconTable& table = Icons();
  std::lock_guard<std::mutex> lock(table.lock);
  // The key uses the picked size, so requests that resolve to the same image share one handle.
  auto key = std::make_tuple(instance, NameKey(name), record.width, record.height);
  if (shared) {
    auto known = table.sharedIcons.find(key);
    // On a hit the freshly built record is dropped.
    if (known != table.sharedIcons.end()) return reinterpret_cast<HICON>(known->second);
  }
  table.next += 4;
  table.icons[table.next] = record;
  if (shared) table.sharedIcons[key] = table.next;
  return reinterpret_cast<HICON>(table.next);
}

namespace {

bool FindIcon(HICON icon, IconRecord* record) {
  IconTable& table = Icons();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.icons.find(reinterpret_cast<uintptr_t>(icon));
  if (found == table.icons.end()) return false;
  *record = found->second;
  return true;
}

bool DecodeIcon(const IconRecord& record, int* width, int* height, std::vector<uint32_t>* argb) {
  *width = record.width;
  *height = record.height;
  // The buffer is zeroed first, so an image that fails to decode is fully transparent.
  argb->assign(size_t(record.width) * size_t(record.height), 0);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool decoded = gdk_pixbuf_loader_write(loader, record.image, record.size, nullptr);
  decoded = gdk_pixbuf_loader_close(loader, nullptr) && decoded;
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Pixels are copied only when the decoded size matches the directory's size and samples are 8
  // bits. Otherwise the zeros stay.
  if (pixbuf && gdk_pixbuf_get_width(pixbuf) == record.width && gdk_pixbuf_get_height(pixbuf) == record.height &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < record.height; ++y) {
      for (int x = 0; x < record.width; ++x) {
        // Pixbuf rows step by rowstride, which may exceed width * channels.
        const guchar* p = pixels + y * stride + x * channels;
        // Three-channel images come out opaque.
        uint32_t alpha = channels == 4 ? p[3] : 255;
        (*argb)[size_t(y) * size_t(record.width) + size_t(x)] = alpha << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
  }
  g_object_unref(loader);
  return true;  // an image that does not decode shows transparent
}

}  // namespace

bool IconPixels(HICON icon, int* width, int* height, std::vector<uint32_t>* argb) {
  IconRecord record;
  return FindIcon(icon, &record) && DecodeIcon(record, width, height, argb);
}

bool IconPixelsNear(HICON icon, int cx, int cy, int* width, int* height, std::vector<uint32_t>* argb) {
  IconRecord record;
  if (!FindIcon(icon, &record)) return false;
  IconRecord nearer;
  // Re-picks from the whole file for the size asked. If the file is missing or nothing fits, the
  // stored image is used.
  if (record.file && PickImage(record.file, record.fileSize, cx, cy, &nearer)) record = nearer;
  return DecodeIcon(record, width, height, argb);
}

}  // namespace platform

HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  // Only icons load, and only with a name and a module.
  if (type != IMAGE_ICON || !name || !hInst) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // LR_DEFAULTSIZE replaces only a zero size with the system icon metric.
  if ((fuLoad & LR_DEFAULTSIZE) && cx == 0) cx = GetSystemMetrics(SM_CXICON);
  if ((fuLoad & LR_DEFAULTSIZE) && cy == 0) cy = GetSystemMetrics(SM_CYICON);
  return platform::LoadModuleIcon(hInst, name, cx, cy, (fuLoad & LR_SHARED) != 0);
}

BOOL DestroyIcon(HICON hIcon) {
  platform::IconTable& table = platform::Icons();
  std::lock_guard<std::mutex> lock(table.lock);
  auto found = table.icons.find(reinterpret_cast<uintptr_t>(hIcon));
  // An unknown handle fails, while a shared one reports TRUE and stays in the table.
  if (found == table.icons.end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  if (!found->second.shared) table.icons.erase(found);  // shared icons live with their module
  return TRUE;
}
