// C runtime names (rand, _stricmp) and error codes (per-thread last error, symbolic names).
#include <gtest/gtest.h>

#include <windows.h>
#include <dxerr.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

TEST(WindowsRand, SequenceAndRangeOfTheWindowsRuntime) {
  // Any other range would mean a different generator, so the sequence below could not match; the
  // check fails at compile time instead.
  static_assert(RAND_MAX == 32767, "Windows range");
  srand(1);
  // The first eight values after srand(1) on the Windows runtime; a different generator or
  // different seed handling fails here.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int v : expected) EXPECT_EQ(rand(), v);
  // Reseeding with the same value must restart the sequence, so the first value after each
  // srand(12345) must agree.
  srand(12345);
  int a = rand();
  srand(12345);
  EXPECT_EQ(rand(), a);
  // ASSERT stops at the first out-of-range value rather than reporting up to ten thousand
  // failures.
  for (int i = 0; i < 10000; ++i) {
    int v = rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, RAND_MAX);
  }
}

TEST(CaseInsensitiveCompare, FoldsAsciiOnlyToLowerCase) {
  EXPECT_EQ(_stricmp("Screensaver.LOG", "screensaver.log"), 0);
  EXPECT_LT(_stricmp("apple", "Banana"), 0);
  EXPECT_GT(_stricmp("abc", "AB"), 0);
  EXPECT_LT(_stricmp("_", "A"), 0);             // compared as lower case: '_' < 'a'
  EXPECT_NE(_stricmp("\xC0", "\xE0"), 0);       // bytes beyond ASCII are not folded
  EXPECT_EQ(_strnicmp("HELLO world", "hello WORLD!", 11), 0);
  // With a count of 12 the second string's '!' is compared against the first string's terminator,
  // so the two differ.
  EXPECT_NE(_strnicmp("HELLO world", "hello WORLD!", 12), 0);
  // Only the first two characters count, so 'c' and 'D' are never compared.
  EXPECT_EQ(_strnicmp("abc", "ABD", 2), 0);
  EXPECT_EQ(_strnicmp("ab", "AB", 5), 0);       // stops at the terminator
  // A count of zero compares nothing and reports equal.
  EXPECT_EQ(_strnicmp("x", "y", 0), 0);
}

TEST(LastError, IsKeptPerThread) {
  // The code is set on this thread first, so the new thread can show that it starts from zero and
  // not from its creator's value.
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seenInThread = 1234, afterSet = 0;
  std::thread t([&] {
    seenInThread = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
    afterSet = GetLastError();
  });
  // join() orders the thread's writes before the reads below, so the captured values can be
  // checked without a lock.
  t.join();
  EXPECT_EQ(seenInThread, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(afterSet, DWORD(ERROR_ACCESS_DENIED));
  // The thread's SetLastError must not reach this thread.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(ErrorNames, SymbolicNamesAndUnknown) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  // Win32 codes and their HRESULT_FROM_WIN32 forms (0x8007xxxx) give the same name; where a value
  // has two names, as 0x80070057 does, the E_ name is expected.
  const Case cases[] = {
      {0, "S_OK"},
      {1, "S_FALSE"},
      {2, "ERROR_FILE_NOT_FOUND"},
      {0x80070002, "ERROR_FILE_NOT_FOUND"},  // HRESULT_FROM_WIN32 form
      {183, "ERROR_ALREADY_EXISTS"},
      {0x80004005, "E_FAIL"},
      {0x80070057, "E_INVALIDARG"},  // also HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)
      {87, "ERROR_INVALID_PARAMETER"},
      {0x8007000E, "E_OUTOFMEMORY"},
      {0x88760868, "D3DERR_DEVICELOST"},
      {0x8876086C, "D3DERR_INVALIDCALL"},
      {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
      {0x0876086F, "D3DOK_NOAUTOGEN"},
      {0x88760B54, "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
      {0x88760B59, "D3DXERR_INVALIDDATA"},
      {0x88760B5C, "D3DXERR_CANNOTREMOVELASTITEM"},
      {0x88760B5D, "Unknown"},
      {0x12345678, "Unknown"},
      {0xFFFFFFFF, "Unknown"},
  };
  // The code is streamed in hex with each failure, so a mismatch names the value that caused it.
  for (const Case& c : cases) EXPECT_STREQ(DXGetErrorString(HRESULT(c.code)), c.name) << std::hex << c.code;
}

TEST(ErrorNames, EveryCodeOfTheHeaderHasAName) {
  // "#define ERROR_X 123L" and "#define E_X ((HRESULT)0x8000FFFFL)": result codes by their prefixes.
  std::ifstream header(LUMIVALE_WINERROR_H);
  // Without the header nothing would match and only the count check would fail, with no reason
  // given; stopping here states the cause.
  ASSERT_TRUE(header.good());
  // Group 1 is the name with one of the listed prefixes and group 2 is the value in hex or
  // decimal; an optional (HRESULT) cast, surrounding parentheses and the L suffix are allowed.
  // Lines of any other shape, such as macros with arguments, are skipped.
  const std::regex define(
      R"(#define\s+((?:ERROR|E|S|CO_E|RPC_E|REGDB_E|WBEM_E|WAIT)_\w+)\s+\(*(?:\(HRESULT\))?\s*(0x[0-9A-Fa-f]+|\d+)L?\)*\s*$)");
  int codes = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, define)) continue;
    ++codes;
    // Base 0 lets strtoul read both forms, "0x8000FFFF" as hex and "183" as decimal.
    uint32_t value = uint32_t(std::strtoul(m[2].str().c_str(), nullptr, 0));
    EXPECT_STRNE(DXGetErrorString(HRESULT(value)), "Unknown") << m[1];
    // rfind at position 0 tests for a prefix. Plain Win32 codes must also be named in their
    // HRESULT_FROM_WIN32 form.
    if (m[1].str().rfind("ERROR_", 0) == 0 || m[1] == "WAIT_TIMEOUT") {
      EXPECT_STRNE(DXGetErrorString(HRESULT_FROM_WIN32(value)), "Unknown") << m[1] << " as HRESULT";
    }
  }
  // Guards against a pattern that matches almost nothing, which would let the loop pass without
  // checking anything.
  EXPECT_GT(codes, 60);
}

}  // namespace
