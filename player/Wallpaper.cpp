// Wallpaper hosting of the framework. Until the wallpaper hosting is built, no desktop window is found
// to host the render window and the overlay set-up fails, so a "/w" run ends the way those failures
// are specified; the autorun delay and the desktop repaint are real.
#include "player/D3DApplication.h"

void CD3DApplication::DelayStart(DWORD milliseconds) {
  timeBeginPeriod(m_dwTimerPeriod);
  Sleep(milliseconds);
  timeEndPeriod(m_dwTimerPeriod);
}

void CD3DApplication::AttachToDesktop(bool /*force*/) { m_hHostWindow = nullptr; }

void CD3DApplication::RestoreDesktop() {
  // Asks the shell to paint the normal desktop again, without waiting for it.
  HWND progman = FindWindowA("Progman", "Program Manager");
  if (progman) SendNotifyMessageA(progman, 0x52C, 13, 1);
}
