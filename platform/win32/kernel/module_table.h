// The table of modules the system asks for by name (platform-internal).
//
// A module is "present" once registered; LoadLibraryA of any other name fails with
// ERROR_MOD_NOT_FOUND so the caller's fall-back runs. Names are matched without
// regard to case, with or without a folder and ".dll": "KERNEL32.DLL", "kernel32"
// and "C:\Windows\System32\kernel32.dll" are one module.
//
// Register from code that is linked anyway (a static library drops an object file
// nothing refers to, and its static initialisers with it).
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Makes `module` present, with no procedures yet.
void RegisterModule(const char* module);

// Adds a procedure to `module` (present from then on). "#<n>" names ordinal n,
// which GetProcAddress finds through MAKEINTRESOURCEA(n).
void RegisterModuleProc(const char* module, const char* procName, FARPROC proc);

// Any function as a FARPROC (through void(*)(), the one type a cast may pass freely).
template <typename F>
FARPROC ToFarProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The program's own module handle (GetModuleHandleA(NULL)).
HMODULE OwnModule();

// Linux path of the running executable.
std::string OwnExecutablePath();

}  // namespace platform
