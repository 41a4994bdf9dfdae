// Starting a program shown normally: the player's restarts (crash report, missing package, wallpaper)
// and the settings program. A file of its own, so the crash handling links it without the start-up.
#include "player/ScreensaverApp.h"

bool StartProgramShown(std::string commandLine, PROCESS_INFORMATION* process) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return false;
  if (process) {
    *process = started;
  } else {
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return true;
}
