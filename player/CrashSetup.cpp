// The start-up's two steps of the crash report: the "/SHOWEXCEPTION" run, and installing the handling.
// Create calls them, and so does a test program that crashes on purpose.
#include "player/CrashHandling.h"

#include "player/ScreensaverApp.h"

#include "engine/core/SystemHelpers.h"

#include <cstring>

std::string ProgramLogPath(const std::string& productName) {
  std::string folder;
  RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "LogsRootDir", folder, true);
  if (folder.empty()) {
    // The 32-bit system folder of Windows (where a 64-bit Windows keeps it, else the system folder).
    char system[MAX_PATH] = {};
    if (!GetSystemWow64DirectoryA(system, MAX_PATH)) GetSystemDirectoryA(system, MAX_PATH);
    folder = system;
  }
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder + productName + ".log";
}

void ReportPreviousCrash(const std::string& productName, void (*readSettings)(void* context), void* context) {
  if (!std::strstr(GetCommandLineA(), "/SHOWEXCEPTION")) return;
  // The crashed run's log is still whole: this process has not opened its own yet.
  const std::string logPath = ProgramLogPath(productName);
  const std::string dumpPath = MinidumpPath();
  if (readSettings) readSettings(context);
  SendCrashReport({logPath, dumpPath});
}

void InstallCrashHandling() {
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(CrashDumpFilter);
  g_pfnCrashCallback = RestartForCrashReport;
}
