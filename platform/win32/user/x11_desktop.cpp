// Pure readers of other clients' X11 properties for the desktop (see x11_desktop.h).
#include "platform/win32/user/x11_desktop.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace x11desktop {

std::vector<unsigned long> Items32(unsigned long type, int format, const std::string& bytes, unsigned long wanted) {
  std::vector<unsigned long> items;
  // A wrong type, or any format other than 32, returns the empty vector before the bytes are read.
  if (type != wanted || format != 32) return items;
  // Division drops a partial tail: with 8-byte longs, 20 bytes give 2 items.
  items.resize(bytes.size() / sizeof(unsigned long));
  // The copy is skipped when no whole item arrived.
  if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * sizeof(unsigned long));
  return items;
}

bool ListsAtom(unsigned long type, int format, const std::string& bytes, unsigned long atomType, unsigned long atom) {
  const std::vector<unsigned long> atoms = Items32(type, format, bytes, atomType);
  // Atom 0 never counts as listed, even when the list holds a 0.
  return atom != 0 && std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

unsigned long WindowOf(unsigned long type, int format, const std::string& bytes, unsigned long windowType) {
  const std::vector<unsigned long> windows = Items32(type, format, bytes, windowType);
  // Only the first item is used, and any later items are ignored.
  return windows.empty() ? 0 : windows.front();
}

}  // namespace x11desktop
}  // namespace platform
