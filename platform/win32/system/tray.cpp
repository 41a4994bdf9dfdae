// Shell_NotifyIconA. Headless, every call is recorded in UserStateFolder()/"Tray.txt" and succeeds as
// the taskbar's would (an icon id is added once, modified and deleted only while there); tests post
// the callback message themselves. On X11 no tray manager is reached yet, so NIM_ADD fails as it does
// where nobody owns the tray, and the other calls fail for want of an icon.
#include <windows.h>
#include <shellapi.h>
#include <lumivale/paths.h>
#include <lumivale/tray_testhooks.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/system/tray_records.h"
#include "platform/win32/user/window_backend.h"

namespace platform {

namespace {

// Icons present (window, id), across calls of this process.
struct Icons {
  std::mutex lock;
  std::vector<std::pair<HWND, UINT>> present;
};
Icons& TheIcons() {
  static Icons* icons = new Icons();
  return *icons;
}

std::string Field(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length]) ++length;
  return std::string(text, length);
}

void Record(DWORD message, const NOTIFYICONDATAA& data, BOOL result) {
  char head[160];
  std::snprintf(head, sizeof head, "%u\t%u\t%d\t%llx\t%u\t%u\t%u\t%d", unsigned(GetCurrentProcessId()),
                unsigned(message), int(result), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data.hWnd)),
                data.uID, data.uFlags, data.uCallbackMessage, data.hIcon ? 1 : 0);
  char tail[48];
  std::snprintf(tail, sizeof tail, "\t%u\t%u", unsigned(data.dwInfoFlags), data.uTimeout);
  records::AppendLine(TrayRecordPath(),
                      std::string(head) + "\t" + records::Escape(Field(data.szTip, sizeof data.szTip)) + "\t" +
                          records::Escape(Field(data.szInfo, sizeof data.szInfo)) + "\t" +
                          records::Escape(Field(data.szInfoTitle, sizeof data.szInfoTitle)) + tail,
                      "tray");
}

}  // namespace

std::string TrayRecordPath() { return UserStateFolder() + "/Tray.txt"; }

std::vector<TrayRecord> ReadTrayRecords() {
  std::vector<TrayRecord> out;
  for (const std::vector<std::string>& f : records::ReadLines(TrayRecordPath())) {
    if (f.size() != 13) continue;
    TrayRecord r;
    r.processId = DWORD(std::strtoul(f[0].c_str(), nullptr, 10));
    r.message = DWORD(std::strtoul(f[1].c_str(), nullptr, 10));
    r.result = BOOL(std::strtol(f[2].c_str(), nullptr, 10));
    r.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(f[3].c_str(), nullptr, 16)));
    r.id = UINT(std::strtoul(f[4].c_str(), nullptr, 10));
    r.flags = UINT(std::strtoul(f[5].c_str(), nullptr, 10));
    r.callbackMessage = UINT(std::strtoul(f[6].c_str(), nullptr, 10));
    r.hasIcon = f[7] == "1";
    r.tip = records::Unescape(f[8]);
    r.info = records::Unescape(f[9]);
    r.infoTitle = records::Unescape(f[10]);
    r.infoFlags = DWORD(std::strtoul(f[11].c_str(), nullptr, 10));
    r.timeout = UINT(std::strtoul(f[12].c_str(), nullptr, 10));
    out.push_back(r);
  }
  return out;
}

}  // namespace platform

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
  if (!lpData || lpData->cbSize != sizeof(NOTIFYICONDATAA) || dwMessage > NIM_DELETE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::Icons& icons = platform::TheIcons();
  BOOL result = FALSE;
  {
    std::lock_guard<std::mutex> lock(icons.lock);
    const std::pair<HWND, UINT> icon(lpData->hWnd, lpData->uID);
    auto found = std::find(icons.present.begin(), icons.present.end(), icon);
    const bool headless = platform::Backend().IsHeadless();
    if (dwMessage == NIM_ADD) {
      result = headless && found == icons.present.end() && IsWindow(lpData->hWnd);
      if (result) icons.present.push_back(icon);
    } else {
      result = found != icons.present.end();
      if (result && dwMessage == NIM_DELETE) icons.present.erase(found);
    }
    if (!headless) return result;
  }
  platform::Record(dwMessage, *lpData, result);
  if (!result) SetLastError(ERROR_INVALID_PARAMETER);
  return result;
}
