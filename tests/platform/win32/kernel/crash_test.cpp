// Unhandled faults. The faulting tests run as child processes (this executable with a *Child filter):
// each child installs a filter that writes what it was handed to "filter.txt", and answers by its
// argument.
#include <windows.h>
#include <dbghelp.h>

#include <lumivale/paths.h>
#include <lumivale/testhooks.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/platform/win32/kernel/kernel_child.h"

using kerneltest::IsChild;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FilterFile() { return testenv::Home() + "/filter.txt"; }

std::string DumpFile() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return platform::MapPath((std::string(temp) + "crash.dmp").c_str());
}

// Heap calls of the thread that counts (the filter's Windows calls): the program's own malloc
// family, in front of the C library's.
thread_local bool t_countHeap = false;
thread_local int t_heapCalls = 0;

}  // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void* malloc(size_t size) noexcept {
  if (t_countHeap) ++t_heapCalls;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
  if (t_countHeap) ++t_heapCalls;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) noexcept {
  if (t_countHeap) ++t_heapCalls;
  return __libc_realloc(block, size);
}

namespace {

// Read at run time, so that the compiler cannot see the null.
int* volatile nowhere = nullptr;

// The filter's answer (the child's second argument) and what it does besides.
std::string g_mode;

LONG WINAPI RecordingFilter(EXCEPTION_POINTERS* pointers) {
  if (g_mode == "fault") {
    *nowhere = 2;  // a fault inside the crash path
  }
  if (g_mode == "hang") {
    // The watchdog's signal ends it; the test brings it forward.
    alarm(1);
    for (;;) pause();
  }
  const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
  char text[256];
  std::snprintf(text, sizeof text, "%08X %lu %lX %d\n", unsigned(r.ExceptionCode), (unsigned long)r.NumberParameters,
                (unsigned long)r.ExceptionInformation[0], pointers->ContextRecord->Rip != 0);
  // The player's steps: the library beside the program, its export, the dump in the temporary folder.
  t_countHeap = true;
  char path[MAX_PATH + 16] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::strcpy(std::strrchr(path, '\\') + 1, "DBGHELP.DLL");
  HMODULE library = LoadLibraryA(path);
  FARPROC proc = library ? GetProcAddress(library, "MiniDumpWriteDump") : nullptr;
  MINIDUMPWRITEDUMP writeDump = reinterpret_cast<MINIDUMPWRITEDUMP>(reinterpret_cast<void (*)()>(proc));
  char dumpPath[MAX_PATH + 16] = {};
  GetTempPathA(MAX_PATH, dumpPath);
  std::strcat(dumpPath, "crash.dmp");
  HANDLE file = CreateFileA(dumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  MINIDUMP_EXCEPTION_INFORMATION info = {GetCurrentThreadId(), pointers, FALSE};
  const BOOL dumped = writeDump && file != INVALID_HANDLE_VALUE &&
                      writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  t_countHeap = false;
  std::snprintf(text + std::strlen(text), 64, "heap %d\n", t_heapCalls);
  if (FILE* out = std::fopen(FilterFile().c_str(), "w")) {
    std::fputs(text, out);
    std::fputs(dumped ? "dumped\n" : "no dump\n", out);
    std::fclose(out);
  }
  return g_mode == "continue" ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

// On a thread of its own: the test body would catch it.
DWORD WINAPI ThrowOnThread(LPVOID) { throw std::runtime_error("uncaught"); }

volatile int g_depthLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = char(depth);
  return depth < g_depthLimit ? Recurse(depth + 1) + pad[0] : pad[0];
}

DWORD WINAPI FaultOnThread(LPVOID) { return DWORD(*nowhere); }

DWORD RunChild(const std::string& fault, const std::string& mode) {
  std::remove(FilterFile().c_str());
  PROCESS_INFORMATION child = kerneltest::StartChild(
      kerneltest::ChildCommandLine("CrashChild.Fault", fault + " " + mode), {}, platform::ToWindowsPath(testenv::Home()).c_str());
  EXPECT_NE(child.hProcess, nullptr);
  return child.hProcess ? kerneltest::FinishChild(child) : STILL_ACTIVE;
}

}  // namespace

TEST(CrashChild, Fault) {
  if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
  const std::vector<std::string> args = kerneltest::ChildArgs();
  ASSERT_EQ(args.size(), 2u);
  g_mode = args[1];
  SetUnhandledExceptionFilter(RecordingFilter);
  volatile int zero = 0;
  const std::string& fault = args[0];
  if (fault == "read") std::printf("%d\n", *nowhere);
  if (fault == "write") *nowhere = 1;
  if (fault == "divide") std::printf("%d\n", 100 / zero);
  if (fault == "ill") __builtin_trap();
  if (fault == "abort") std::abort();
  if (fault == "throw") WaitForSingleObject(CreateThread(nullptr, 0, ThrowOnThread, nullptr, 0, nullptr), INFINITE);
  if (fault == "thread") WaitForSingleObject(CreateThread(nullptr, 0, FaultOnThread, nullptr, 0, nullptr), INFINITE);
  if (fault == "overflow") std::printf("%d\n", Recurse(0));  // only an alternate stack lets the handler run
  ExitProcess(7);
}

TEST(CrashFilter, EachFaultKindReachesTheFilterInWindowsTerms) {
  const struct {
    const char* fault;
    const char* record;  // code, parameter count, first parameter (1: write)
  } cases[] = {{"read", "C0000005 2 0 1"},     {"write", "C0000005 2 1 1"},  {"thread", "C0000005 2 0 1"},
               {"overflow", "C0000005 2 1 1"}, {"divide", "C0000094 0 0 1"}, {"ill", "C000001D 0 0 1"},
               {"abort", "40000015 0 0 1"},    {"throw", "E06D7363 0 0 1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RunChild(c.fault, "execute"), 1u) << c.fault;
    // No heap call between the fault and the written dump.
    EXPECT_EQ(ReadFile(FilterFile()), std::string(c.record) + "\nheap 0\ndumped\n") << c.fault;
    const std::string dump = ReadFile(DumpFile());
    EXPECT_EQ(dump.rfind("LUMIVALE DUMP 1\ncode " + std::string(c.record).substr(0, 8), 0), 0u) << c.fault;
    EXPECT_NE(dump.find("\nframe 00 "), std::string::npos) << c.fault;
    EXPECT_NE(dump.find("platform_win32_crash_test+0x"), std::string::npos) << c.fault;
    EXPECT_EQ(dump.substr(dump.size() < 4 ? 0 : dump.size() - 4), "END\n") << c.fault;
  }
}

TEST(CrashFilter, AnswersDecideHowTheProcessEnds) {
  const struct {
    const char* fault;
    const char* mode;
    DWORD code;
  } cases[] = {{"write", "continue", 128 + SIGSEGV},
               {"abort", "continue", 128 + SIGABRT},
               {"throw", "continue", 128 + SIGABRT},
               {"write", "fault", 1},
               {"write", "hang", 1}};
  for (const auto& c : cases) EXPECT_EQ(RunChild(c.fault, c.mode), c.code) << c.fault << " " << c.mode;
}

TEST(CrashFiles, PlainFilesAreWrittenThroughCreateFileA) {
  const std::string path = platform::ToWindowsPath(testenv::Home() + "/plain.dmp");
  {
    std::ofstream old(testenv::Home() + "/plain.dmp");
    old << "an older and longer content";
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr, nullptr,
                                nullptr));
  EXPECT_TRUE(CloseHandle(file));
  const std::string dump = ReadFile(testenv::Home() + "/plain.dmp");
  EXPECT_EQ(dump.rfind("LUMIVALE DUMP 1\nthread ", 0), 0u);
  EXPECT_NE(dump.find("\nmodule "), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 4), "END\n");

  EXPECT_EQ(CreateFileA("C:\\no\\such\\folder\\x.dmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));

  HMODULE dbghelp = LoadLibraryA("C:\\Program Files\\Lumivale\\DBGHELP.DLL");
  ASSERT_NE(dbghelp, nullptr);
  EXPECT_EQ(GetProcAddress(dbghelp, "MiniDumpWriteDump"), reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&MiniDumpWriteDump)));
  EXPECT_EQ(SetErrorMode(SEM_NOGPFAULTERRORBOX), 0u);
  EXPECT_EQ(GetErrorMode(), UINT(SEM_NOGPFAULTERRORBOX));
}

TEST(DateFormat, PicturesFollowTheClock) {
  // 2025-07-03 12:00 UTC in FILETIME units (local time is UTC under the test clock).
  platform::SetTestClock(0, 133960176000000000ull);
  const struct {
    const char* picture;
    const char* text;
  } cases[] = {{"ddMMyy", "030725"}, {"d.M.yyyy", "3.7.2025"}, {"yy'MM'dd", "25MM03"}, {"dd-MM-y", "03-07-25"}};
  for (const auto& c : cases) {
    char text[256] = {};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, c.picture, text, sizeof text), int(strlen(c.text) + 1));
    EXPECT_STREQ(text, c.text) << c.picture;
  }
  platform::ClearTestClock();
  char small[4];
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", nullptr, 0), 7);
}
