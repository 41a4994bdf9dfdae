// Crash handling of the player, as far as it exists before the minidump and the report mail: the
// product title, the two callbacks and the filter. The interim crash callback ends the process.
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"

std::string g_strProductTitle;
ShellCallback g_pfnReportSentCallback = nullptr;
ShellCallback g_pfnCrashCallback = nullptr;

// Called when the user sends a report; the report mail does not exist yet, so nothing is sent.
void MarkErrorReportSent() {}

void RestartForCrashReport() {
  // Whatever the log still holds back belongs to the crash.
  GetProgramLog()->SetMaxLines(-1);
  ExitProcess(1);
}

LONG WINAPI CrashDumpFilter(struct _EXCEPTION_POINTERS* /*exception*/) {
  if (g_pfnCrashCallback) g_pfnCrashCallback();
  return 1;  // EXCEPTION_EXECUTE_HANDLER
}
