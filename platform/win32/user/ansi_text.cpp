// ANSI texts (the code page CP_ACP stands for) as the display's libraries want them.
#include "platform/win32/user/window_backend.h"

#include <string>
#include <vector>

namespace platform {
namespace {

// Two passes, the first only measuring; an empty text or a failed conversion gives an empty
// vector, which both callers turn into "".
std::vector<WCHAR> Wide(const std::string& ansi) {
  std::vector<WCHAR> wide;
  if (ansi.empty()) return wide;
  int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  if (units <= 0) return wide;
  wide.resize(size_t(units));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), units);
  return wide;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  std::vector<WCHAR> wide = Wide(ansi);
  if (wide.empty()) return "";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  // The buffer is sized from the measuring call, and left empty when that call fails.
  std::string utf8(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

std::string AnsiToLatin1(const std::string& ansi) {
  std::string latin1;
  // Units above 0xFF have no Latin-1 byte and become '?', e.g. 0x20AC; lower units keep their
  // value.
  for (WCHAR unit : Wide(ansi)) latin1 += unit < 0x100 ? char(unit) : '?';
  return latin1;
}

std::string Utf8ToAnsi(const std::string& utf8) {
  if (utf8.empty()) return "";
  // Text that converts to no UTF-16 units gives ""; the wide text then goes to CP_ACP in the same
  // two-pass way.
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (units <= 0) return "";
  std::vector<WCHAR> wide(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), units);
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &ansi[0], bytes, nullptr, nullptr);
  return ansi;
}

}  // namespace platform
