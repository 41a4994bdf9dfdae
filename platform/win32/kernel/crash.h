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
// True when `handle` is one the crash path reserved (the file is then closed).
bool CrashCloseHandle(HANDLE handle);

// Reserves what the calls below need; SetUnhandledExceptionFilter calls it.
void ReserveCrashCalls();

// CreateProcessA on the crash path: only the running program itself can be started again (its
// Linux file and the registry's folders were reserved at install). The returned handles are
// reserved ones that CloseHandle accepts.
BOOL CrashCreateProcess(const char* application, const char* commandLine, const void* environment,
                        const char* folder, PROCESS_INFORMATION* information);
// The process and thread handles CrashCreateProcess gives.
bool IsCrashProcessHandle(HANDLE handle);

// Registry reads on the crash path, straight from the store file: one key of HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER open at a time.
LSTATUS CrashRegOpenKey(HKEY parent, const char* subKey, HKEY* result);
LSTATUS CrashRegQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
// ERROR_SUCCESS for the crash path's key and the hives, ERROR_INVALID_HANDLE otherwise.
LSTATUS CrashRegCloseKey(HKEY key);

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
