// Modules: the program's own module and the table of named modules, plus the
// kernel32 procedures the system looks up at run time.
//
//   1. the table
//   2. GetModuleFileNameA / GetModuleHandleA / LoadLibraryA / GetProcAddress / FreeLibrary
//   3. kernel32: IsWow64Process, GetNativeSystemInfo, GetSystemInfo
#include "platform/win32/kernel/module_table.h"

#include <lumivale/paths.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include <dbghelp.h>

#include "platform/win32/kernel/crash.h"
#include "platform/win32/kernel/file_util.h"

namespace platform {
namespace {

// One named module; its HMODULE is the address of this record.
struct Module {
  std::string name;  // folded, without ".dll"
  // Makes GetModuleHandleA find the module without a prior LoadLibraryA.
  bool alwaysLoaded = false;
  // Raised by each LoadLibraryA and lowered by FreeLibrary, never below zero; a module stays in
  // the table at any count.
  int loadCount = 0;
  // Ordinals are kept under "#<n>" keys; registering a name a second time replaces its procedure.
  std::map<std::string, FARPROC> procs;  // exact names (GetProcAddress is case-sensitive)
};

// The handle of the program's own module: the address of this object.
char g_ownModuleTag;

// Declared here because it takes the addresses of the kernel32 functions defined further down the
// file.
void RegisterKernel32(std::map<std::string, std::unique_ptr<Module>>& modules);

struct ModuleTable {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Module>> modules;  // nodes never move: handles stay valid
  // kernel32 and dbghelp are in the table from the first use of Table(), before any RegisterModule
  // call can run.
  ModuleTable() { RegisterKernel32(modules); }
};

ModuleTable& Table() {
  // A function-local static is built on first use, so registrations from other files' static
  // initialisers work whatever order those initialisers run in.
  static ModuleTable table;
  return table;
}

// "C:\Windows\System32\KERNEL32.DLL" -> "kernel32".
std::string ModuleKey(const char* name) {
  std::string key = name;
  size_t cut = key.find_last_of("\\/");
  if (cut != std::string::npos) key = key.substr(cut + 1);
  for (char& c : key) c = FoldCase(c);
  // Only a name longer than ".dll" itself loses the suffix, and a trailing dot left by "kernel32."
  // is dropped too, so both forms give "kernel32".
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
  if (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

Module& AddModule(std::map<std::string, std::unique_ptr<Module>>& modules, const std::string& key) {
  // operator[] inserts an empty slot for a new key; an existing module is returned as it is, its
  // procedures and load count kept.
  std::unique_ptr<Module>& slot = modules[key];
  if (!slot) {
    slot.reset(new Module);
    slot->name = key;
  }
  return *slot;
}

// Caller holds the table lock.
Module* FindModule(HMODULE handle) {
  // A linear search comparing record addresses, so an unknown or stale handle gives null and is
  // never dereferenced.
  for (auto& entry : Table().modules)
    if (reinterpret_cast<HMODULE>(entry.second.get()) == handle) return entry.second.get();
  return nullptr;
}

// Matches only the executable's base name, not case-sensitive, with any Windows or Linux folder
// removed; no ".exe" is added or stripped.
bool IsOwnName(const char* name) {
  std::string path = OwnExecutablePath();
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string wanted = name;
  size_t cut = wanted.find_last_of("\\/");
  if (cut != std::string::npos) wanted = wanted.substr(cut + 1);
  return EqualsNoCase(wanted, base);
}

// The crash path's lookups: the same answers without the heap and without the table lock (the
// faulting thread may hold it; the table only grows, so walking it is safe enough there).
void CrashModuleKey(const char* name, char* key, size_t size) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  size_t n = 0;
  // Same steps as ModuleKey, but in the caller's buffer, truncated to size - 1 characters.
  for (; base[n] && n + 1 < size; ++n) key[n] = FoldCase(base[n]);
  key[n] = '\0';
  if (n > 4 && std::strcmp(key + n - 4, ".dll") == 0) key[n -= 4] = '\0';
  if (n > 0 && key[n - 1] == '.') key[--n] = '\0';
}

HMODULE CrashLoadLibrary(const char* name) {
  char key[MAX_PATH];
  CrashModuleKey(name, key, sizeof key);
  // A string compare on each entry instead of map::find, which needs a std::string key; the load
  // count is bumped without the table lock.
  for (auto& entry : Table().modules) {
    if (std::strcmp(entry.first.c_str(), key) != 0) continue;
    ++entry.second->loadCount;
    return reinterpret_cast<HMODULE>(entry.second.get());
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC CrashGetProcAddress(HMODULE handle, const char* name) {
  // Ordinal lookups are not served here: an integer name skips the module search and fails with
  // ERROR_PROC_NOT_FOUND.
  Module* module = IS_INTRESOURCE(name) ? nullptr : FindModule(handle);
  if (module)
    for (const auto& proc : module->procs)
      if (std::strcmp(proc.first.c_str(), name) == 0) return proc.second;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

}  // namespace

// ---- 1. the table ----

void RegisterModule(const char* module) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  AddModule(table.modules, ModuleKey(module));
}

void RegisterModuleProc(const char* module, const char* procName, FARPROC proc) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  AddModule(table.modules, ModuleKey(module)).procs[procName] = proc;
}

HMODULE OwnModule() { return reinterpret_cast<HMODULE>(&g_ownModuleTag); }

std::string OwnExecutablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the returned length builds the string; a failure gives
  // an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace platform

// ---- 2. the module calls ----

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  // Crash-path branch: the stored program path is copied whole or not at all, with no truncated
  // copy as on the normal path below.
  if (platform::InCrashPath() && (!hModule || hModule == platform::OwnModule()) && lpFilename) {
    const char* own = platform::CrashProgramPath();
    const size_t n = std::strlen(own);
    if (n == 0 || n >= nSize) {
      SetLastError(n == 0 ? DWORD(ERROR_MOD_NOT_FOUND) : DWORD(ERROR_INSUFFICIENT_BUFFER));
      return 0;
    }
    std::memcpy(lpFilename, own, n + 1);
    return DWORD(n);
  }
  std::string path;
  if (!hModule || hModule == platform::OwnModule()) {
    std::string own = platform::OwnExecutablePath();
    if (!own.empty()) path = platform::ToWindowsPath(own);
  } else {
    std::lock_guard<std::mutex> lock(platform::Table().lock);
    // A registered module has no file of its own, so it is reported under a System32 path built
    // from its key.
    if (platform::Module* module = platform::FindModule(hModule)) path = "C:\\Windows\\System32\\" + module->name + ".dll";
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Too small: as Windows, the truncated path with its zero, nSize returned.
  if (path.size() >= nSize) {
    // Example: an 8-character path with nSize 5 yields its first 4 characters and a zero, and 5 is
    // returned.
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return platform::OwnModule();
  if (platform::IsOwnName(lpModuleName)) return platform::OwnModule();
  platform::ModuleTable& table = platform::Table();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.modules.find(platform::ModuleKey(lpModuleName));
  // Registered but never loaded modules are not found unless always loaded; this lookup does not
  // change the load count.
  if (it != table.modules.end() && (it->second->alwaysLoaded || it->second->loadCount > 0))
    return reinterpret_cast<HMODULE>(it->second.get());
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platform::InCrashPath()) return platform::CrashLoadLibrary(lpLibFileName);
  if (platform::IsOwnName(lpLibFileName)) return platform::OwnModule();
  platform::ModuleTable& table = platform::Table();
  std::lock_guard<std::mutex> lock(table.lock);
  // Any registered name loads, whether or not procedures have been added to it.
  auto it = table.modules.find(platform::ModuleKey(lpLibFileName));
  if (it == table.modules.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++it->second->loadCount;
  return reinterpret_cast<HMODULE>(it->second.get());
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!lpProcName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platform::InCrashPath() && hModule && hModule != platform::OwnModule())
    return platform::CrashGetProcAddress(hModule, lpProcName);
  // MAKEINTRESOURCEA(7) becomes "#7", the key RegisterModuleProc stores for ordinal 7.
  std::string name = IS_INTRESOURCE(lpProcName) ? "#" + std::to_string(uintptr_t(lpProcName)) : std::string(lpProcName);
  if (!hModule || hModule == platform::OwnModule()) {
    // This check comes after the name is built but before any table lookup, so the own module
    // fails even for names some module does register.
    SetLastError(ERROR_PROC_NOT_FOUND);  // the program exports nothing
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(platform::Table().lock);
  platform::Module* module = platform::FindModule(hModule);
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto it = module->procs.find(name);
  if (it == module->procs.end()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  // Nothing is ever unloaded: FreeLibrary only lowers the count, and a null or unknown handle
  // fails with ERROR_INVALID_HANDLE.
  if (hLibModule == platform::OwnModule()) return TRUE;
  std::lock_guard<std::mutex> lock(platform::Table().lock);
  platform::Module* module = platform::FindModule(hLibModule);
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (module->loadCount > 0) --module->loadCount;
  return TRUE;
}

// ---- 3. kernel32 ----

BOOL IsWow64Process(HANDLE, BOOL* Wow64Process) {
  if (!Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *Wow64Process = FALSE;
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  std::memset(lpSystemInfo, 0, sizeof *lpSystemInfo);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors < 1) processors = 1;
  // Capped at 64 so the mask fits a 64-bit DWORD_PTR; 64 itself is special-cased because shifting
  // by 64 is undefined. Example: 8 processors give the mask 0xFF.
  if (processors > 64) processors = 64;
  long page = sysconf(_SC_PAGESIZE);
  lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  // Falls back to 4096 when sysconf cannot report a page size.
  lpSystemInfo->dwPageSize = DWORD(page > 0 ? page : 4096);
  lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
  lpSystemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFEFFFFull));
  lpSystemInfo->dwActiveProcessorMask = processors == 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  lpSystemInfo->dwNumberOfProcessors = DWORD(processors);
  lpSystemInfo->dwProcessorType = PROCESSOR_AMD_X8664;
  lpSystemInfo->dwAllocationGranularity = 65536;
  lpSystemInfo->wProcessorLevel = 6;
}

// A 64-bit process: its own view is the native one.
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { GetSystemInfo(lpSystemInfo); }

namespace platform {
namespace {
// Runs inside ModuleTable's constructor, before any other thread can reach the table, so no lock
// is taken; only kernel32 is marked always loaded, and dbghelp has to go through LoadLibraryA
// first.
void RegisterKernel32(std::map<std::string, std::unique_ptr<Module>>& modules) {
  Module& kernel32 = AddModule(modules, "kernel32");
  kernel32.alwaysLoaded = true;
  kernel32.procs["IsWow64Process"] = ToFarProc(&IsWow64Process);
  kernel32.procs["GetNativeSystemInfo"] = ToFarProc(&GetNativeSystemInfo);
  kernel32.procs["GetSystemInfo"] = ToFarProc(&GetSystemInfo);
  // Our own text dump (crash.cpp); found by any folder's "DBGHELP.DLL".
  AddModule(modules, "dbghelp").procs["MiniDumpWriteDump"] = ToFarProc(&MiniDumpWriteDump);
}
}  // namespace
}  // namespace platform
