// Wallpaper hosting of the framework: the host search behind the desktop icons, the start delay and the
// desktop repaint.
#include "player/D3DApplication.h"

namespace {

// Windows 8 or later: major 6, minor 2, service pack 0, each at least.
bool WindowsEightOrLater() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 2;
  version.wServicePackMajor = 0;
  ULONGLONG conditions = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) != FALSE;
}

}  // namespace

void CD3DApplication::DelayStart(DWORD milliseconds) {
  timeBeginPeriod(m_dwTimerPeriod);
  Sleep(milliseconds);
  timeEndPeriod(m_dwTimerPeriod);
}

void CD3DApplication::AttachToDesktop(bool force) {
  m_bProgmanForced = (m_bProgmanForced || force) ? 1 : 0;
  HWND progman = FindWindowA("Progman", "Program Manager");
  if (!progman) return;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(progman, 0x52C, 13, 0, SMTO_NORMAL, 1000, &result);
  SendMessageTimeoutA(progman, 0x52C, 13, 1, SMTO_NORMAL, 1000, &result);
  if (m_bProgmanForced) {
    m_hHostWindow = progman;
    return;
  }

  // A top-level "WorkerW" holding the icon view, followed by another "WorkerW": the one behind the icons.
  HWND candidate = nullptr;
  HWND worker = nullptr;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 5000) {
    DelayStart(10);
    worker = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
    if (worker && FindWindowExA(worker, nullptr, "SHELLDLL_DefView", nullptr)) {
      candidate = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
      if (candidate) break;
    }
  }
  if (candidate) {
    if (WindowsEightOrLater()) {
      m_hHostWindow = candidate;
    } else {
      ShowWindow(candidate, SW_HIDE);
      m_hHostWindow = progman;
    }
  }
  if (!m_hHostWindow && !force) AttachToDesktop(true);
}

void CD3DApplication::RestoreDesktop() {
  // Asks the shell to paint the normal desktop again, without waiting for it.
  HWND progman = FindWindowA("Progman", "Program Manager");
  if (progman) SendNotifyMessageA(progman, 0x52C, 13, 1);
}
