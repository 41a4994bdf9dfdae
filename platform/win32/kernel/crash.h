// The crash path (platform-internal): what the kernel calls of the exception filter do differently
// on the thread that runs it. There they use only what SetUnhandledExceptionFilter reserved: no heap,
// no lock another thread may hold.
#pragma once

#include <windows.h>

namespace platform {

// The calling thread is running the exception filter.
bool InCrashPath();

// Reserved at install: the program's Windows path and the temporary folder (with its "\").
const char* CrashProgramPath();
const char* CrashTempFolder();

// The file CreateFileA makes on the crash path: the reserved handle, or INVALID_HANDLE_VALUE.
HANDLE CrashCreateFile(const char* windowsPath);
// True when `handle` is the reserved file (then closed).
bool CrashCloseFile(HANDLE handle);

// The alternate signal stack of a thread made by CreateThread, while the handlers are installed.
class ThreadCrashStack {
 public:
  ThreadCrashStack();
  ~ThreadCrashStack();
  ThreadCrashStack(const ThreadCrashStack&) = delete;
  ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

 private:
  void* stack_ = nullptr;
};

// Plain files of CreateFileA (GENERIC_WRITE with CREATE_ALWAYS): the descriptor behind a handle, -1
// for any other handle.
HANDLE CreatePlainFile(const char* windowsPath, DWORD access, DWORD disposition);
int PlainFileDescriptor(HANDLE handle);

}  // namespace platform
