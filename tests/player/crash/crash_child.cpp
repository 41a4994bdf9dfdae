// A program that crashes on purpose with the player's crash handling, for the crash tests.
//
//   crash_child <fault>       logs, then faults: null, divide, abort, throw, locked (a null write while
//                             another thread holds the log lock), heap (glibc's heap check aborts
//                             inside free, holding the heap's lock)
//   crash_child /SHOWEXCEPTION   the restart: the report of the previous crash
//
// The log goes where the player's goes ("LogsRootDir", "Lumivale.log"). Each start with
// "/SHOWEXCEPTION" first appends a line to "restarts.txt" in the current folder, so that tests see the
// restart happen.
#include "player/CrashHandling.h"
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

// The player's translation resource, for the shell code linked here.
WORD GetTranslationResourceId() { return 111; }

namespace {

// Holds the log lock for good: its Write never returns.
class StuckLog : public CLog {
public:
  bool Write(const char*) override {
    entered = true;
    for (;;) Sleep(1000);
  }
  std::atomic<bool> entered{false};
};

StuckLog g_stuck;

DWORD WINAPI HoldLogLock(LPVOID) {
  LogMessage(g_stuck, "never written\n");
  return 0;
}

// Read at run time, so that the compiler cannot see the null.
int* volatile g_nowhere = nullptr;

__attribute__((noinline)) void NullWrite() { *g_nowhere = 1; }

__attribute__((noinline)) int Divide(volatile int divisor) { return 100 / divisor; }

__attribute__((noinline)) void Throw() { throw std::runtime_error("crash_child"); }

DWORD WINAPI Idle(LPVOID) {
  for (;;) Sleep(1000);
}

// Beyond the per-thread caches, so that the second free reaches the arena, which glibc locks once the
// process has a second thread, and finds the block already free there.
__attribute__((noinline)) void DoubleFree() {
  CloseHandle(CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr));
  char* volatile block = static_cast<char*>(std::malloc(64 * 1024));
  void* volatile guard = std::malloc(64);  // keeps the block off the top of the heap
  std::free(block);
  std::free(block);
  std::free(guard);
}

}  // namespace

int main(int argc, char** argv) {
  g_strProductTitle = "Lumivale 3D Screensaver";
  g_pfnReportSentCallback = MarkErrorReportSent;
  if (std::strstr(GetCommandLineA(), "/SHOWEXCEPTION")) {
    if (FILE* marker = std::fopen("restarts.txt", "a")) {
      std::fputs("restart\n", marker);
      std::fclose(marker);
    }
  }
  ReportPreviousCrash("Lumivale", nullptr, nullptr);

  GetProgramLog()->Open(ProgramLogPath("Lumivale").c_str());
  InstallCrashHandling();
  const std::string fault = argc > 1 ? argv[1] : "";
  for (int i = 0; i < 3; ++i) LogMessage("before the fault %d\n", i);
  // The rest is held back (the budget runs out after one line); the crash path writes it.
  GetProgramLog()->SetMaxLines(1);
  for (int i = 0; i < 4; ++i) LogMessage("held back %d\n", i);

  if (fault == "null") NullWrite();
  if (fault == "divide") std::printf("%d\n", Divide(0));
  if (fault == "abort") std::abort();
  if (fault == "throw") Throw();
  if (fault == "heap") DoubleFree();
  if (fault == "locked") {
    CloseHandle(CreateThread(nullptr, 0, HoldLogLock, nullptr, 0, nullptr));
    while (!g_stuck.entered) Sleep(1);
    NullWrite();
  }
  std::fprintf(stderr, "crash_child: unknown fault \"%s\"\n", fault.c_str());
  return 2;
}
