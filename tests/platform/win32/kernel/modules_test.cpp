// The program's own module and the table of named modules.
#include <gtest/gtest.h>

#include <windows.h>

#include <lumivale/paths.h>

#include <cstring>
#include <string>

#include "platform/win32/kernel/module_table.h"
#include "support/test_env.h"

namespace {

TEST(Modules, OwnModuleIsTheRunningExecutable) {
  char path[MAX_PATH];
  // The result is the length of the path without its zero.
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string expected = platform::ToWindowsPath(testenv::SelfPath());
  EXPECT_EQ(std::string(path), expected);
  EXPECT_EQ(n, expected.size());
  // The executable lies outside every drive folder, so it is seen through Z:, which maps to the
  // host root.
  EXPECT_EQ(std::string(path, 3), "Z:\\");
  EXPECT_EQ(GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  HMODULE own = GetModuleHandleA(nullptr);
  ASSERT_NE(own, nullptr);
  // The name after the last backslash also finds the module.
  const char* base = std::strrchr(path, '\\') + 1;
  EXPECT_EQ(GetModuleHandleA(base), own);
  char again[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(own, again, sizeof again), n);

  // Too small: truncated with its zero, nSize returned.
  char tiny[5];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), 5u);
  EXPECT_EQ(std::string(tiny), expected.substr(0, 4));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Modules, Kernel32AnswersAndAbsentModulesFail) {
  HMODULE kernel32 = GetModuleHandleA("kernel32");
  ASSERT_NE(kernel32, nullptr);
  // Names match regardless of case and with or without .DLL; a full System32 path finds the same
  // module.
  EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), kernel32);
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\Kernel32.dll"), kernel32);

  // Casting through void (*)() converts between function pointer types of different signatures
  // without a compiler warning.
  auto isWow64 = reinterpret_cast<BOOL (*)(HANDLE, BOOL*)>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process")));
  ASSERT_NE(isWow64, nullptr);
  BOOL wow64 = TRUE;
  // The call must accept a null process handle and report FALSE.
  EXPECT_TRUE(isWow64(nullptr, &wow64));
  EXPECT_FALSE(wow64);

  auto nativeInfo = reinterpret_cast<void (*)(LPSYSTEM_INFO)>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  ASSERT_NE(nativeInfo, nullptr);
  SYSTEM_INFO info;
  // Filling the struct with 0xCC first makes any field the call leaves unset show up as garbage
  // rather than as zero.
  std::memset(&info, 0xCC, sizeof info);
  nativeInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GT(info.dwPageSize, 0u);

  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "iswow64process"), nullptr);  // procedure names keep their case
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(kernel32));

  // ("DBGHELP.DLL" is present: the crash layer's dump writer.)
  for (const char* absent : {"DDRAW.DLL", "dwmapi.dll", "bass.dll", "ole32", "ntdll.dll"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(absent), nullptr) << absent;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << absent;
    EXPECT_EQ(GetModuleHandleA(absent), nullptr) << absent;
  }
}

// WINAPI matches the calling convention used when the function is called through a FARPROC.
INT_PTR WINAPI Answer() { return 42; }

TEST(Modules, RegisteredProceduresAreFoundByNameAndOrdinal) {
  // Both registrations name one module, given once with the .dll suffix and different case and
  // once without it. The second one registers the ordinal as "#102".
  platform::RegisterModuleProc("Probe.dll", "Answer", platform::ToFarProc(&Answer));
  platform::RegisterModuleProc("probe", "#102", platform::ToFarProc(&Answer));
  EXPECT_EQ(GetModuleHandleA("probe.dll"), nullptr);  // present, but not loaded yet
  HMODULE probe = LoadLibraryA("PROBE");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(GetModuleHandleA("probe.dll"), probe);
  FARPROC byName = GetProcAddress(probe, "Answer");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName(), 42);
  // MAKEINTRESOURCEA(102) is the ordinal form answered by the "#102" registration; 103 was never
  // registered.
  EXPECT_EQ(GetProcAddress(probe, MAKEINTRESOURCEA(102)), byName);
  EXPECT_EQ(GetProcAddress(probe, MAKEINTRESOURCEA(103)), nullptr);
  char path[MAX_PATH];
  EXPECT_GT(GetModuleFileNameA(probe, path, sizeof path), 0u);
  // The registered module reports a System32 path under a lower-case name.
  EXPECT_STREQ(path, "C:\\Windows\\System32\\probe.dll");
  EXPECT_TRUE(FreeLibrary(probe));
  // After FreeLibrary the module is no longer reported as loaded.
  EXPECT_EQ(GetModuleHandleA("probe.dll"), nullptr);
}

}  // namespace
