// Other clients' X11 properties as the desktop code reads them: any type, format and bytes. The first
// two bytes choose the type and the format; the readers must agree with each other.
#include "platform/win32/user/x11_desktop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace xd = platform::x11desktop;
  if (size < 2) return 0;
  const unsigned long type = data[0] % 4;  // 4 (ATOM) and 33 (WINDOW) stand in as 1 and 2
  const int formats[4] = {8, 16, 32, 0};
  const int format = formats[data[1] % 4];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<unsigned long> items = xd::Items32(type, format, bytes, 1);
  if (items.size() > bytes.size() / sizeof(unsigned long)) std::abort();
  for (unsigned long atom : items)
    if (atom && !xd::ListsAtom(type, format, bytes, 1, atom)) std::abort();
  const unsigned long window = xd::WindowOf(type, format, bytes, 1);
  if ((window != 0) != (!items.empty() && items.front() != 0)) std::abort();
  return 0;
}
