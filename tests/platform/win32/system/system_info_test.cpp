// System information and the answers a test sets for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/system/answers.h"
#include "support/test_env.h"

namespace {

// The answers and the answers-file variable are cleared before and after each test, so an
// in-process or file answer never carries into another test.
class SystemInfo : public ::testing::Test {
protected:
  void SetUp() override {
    platform::ClearAnswers();
    unsetenv("LUMIVALE_PLATFORM_ANSWERS");
  }
  void TearDown() override {
    platform::ClearAnswers();
    unsetenv("LUMIVALE_PLATFORM_ANSWERS");
  }
};

// A procedure of the module table as its own type (through void(*)(), which casts freely).
template <typename Proc>
Proc ProcAs(FARPROC proc) {
  // Converts through void(*)() so a FARPROC can become the typed procedure pointer.
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

struct Version {
  DWORD major, minor, build;
  BYTE productType;
};

// The extended structure is passed with its full size through a base pointer. That size is what
// asks for the extended fields, such as wProductType.
Version ReadVersionEx() {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
  EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.wProductType};
}

// Resolves GetProductInfo at run time and asks about version 10.0, service pack 0.0. Returns 0
// when the export is missing, which the EXPECT_NE already reports.
DWORD EditionThroughKernel32() {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  GetProductInfoProc getProductInfo = ProcAs<GetProductInfoProc>(GetProcAddress(kernel32, "GetProductInfo"));
  EXPECT_NE(getProductInfo, nullptr);
  DWORD edition = 0;
  if (getProductInfo) {
    EXPECT_TRUE(getProductInfo(10, 0, 0, 0, &edition));
  }
  return edition;
}

}  // namespace

// Without answers, the version is 10.0.19045, a workstation, edition 48, and RtlGetVersion reports
// the same build.
TEST_F(SystemInfo, VersionEditionAndTheirAnswers) {
  Version v = ReadVersionEx();
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.build, 19045u);
  EXPECT_EQ(v.productType, VER_NT_WORKSTATION);
  EXPECT_EQ(EditionThroughKernel32(), 48u);

  HMODULE ntdll = LoadLibraryA("ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  RtlGetVersionProc rtlGetVersion = ProcAs<RtlGetVersionProc>(GetProcAddress(ntdll, "RtlGetVersion"));
  ASSERT_NE(rtlGetVersion, nullptr);
  RTL_OSVERSIONINFOW rtl{};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  EXPECT_EQ(rtlGetVersion(&rtl), STATUS_SUCCESS);
  EXPECT_EQ(rtl.dwBuildNumber, 19045u);
  FreeLibrary(ntdll);

  OSVERSIONINFOA small{};
  // A size 4 bytes short of OSVERSIONINFOA is refused.
  small.dwOSVersionInfoSize = sizeof small - 4;
  EXPECT_FALSE(GetVersionExA(&small));

  // os.version is major.minor.build and os.product_type 3 reads as VER_NT_SERVER. os.edition
  // accepts hex: 0x30 is 48.
  platform::SetAnswer("os.version", "6.1.7601");
  platform::SetAnswer("os.product_type", "3");
  platform::SetAnswer("os.edition", "0x30");
  v = ReadVersionEx();
  // Major and minor are combined to compare both at once: 6 * 100 + 1 = 601.
  EXPECT_EQ(v.major * 100 + v.minor, 601u);
  EXPECT_EQ(v.build, 7601u);
  EXPECT_EQ(v.productType, VER_NT_SERVER);
  EXPECT_EQ(EditionThroughKernel32(), 48u);

  // "fail" makes GetVersionExA itself fail.
  platform::SetAnswer("os.version", "fail");
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
}

// Values are read again after the file is rewritten. An in-process answer takes precedence over
// the file's value for the same key.
TEST_F(SystemInfo, AnswersFileIsReadWhenItChangesAndInProcessAnswersWin) {
  std::string file = testenv::Home() + "/answers.txt";
  // The parser skips the "#" line, the line without "=", and the blank line. It trims blanks
  // around the key and the value, so "  os.version = 10.0.22631  " gives build 22631.
  std::ofstream(file) << "# for a child process\n  os.version = 10.0.22631  \nnot an answer\n\nos.edition=121\n";
  setenv("LUMIVALE_PLATFORM_ANSWERS", file.c_str(), 1);
  EXPECT_EQ(ReadVersionEx().build, 22631u);
  EXPECT_EQ(EditionThroughKernel32(), 121u);

  std::ofstream(file) << "os.version=10.0.22000\nos.edition=4\n";
  EXPECT_EQ(ReadVersionEx().build, 22000u);
  EXPECT_EQ(EditionThroughKernel32(), 4u);

  // The file still says 4, but the in-process answer of 101 is returned.
  platform::SetAnswer("os.edition", "101");
  EXPECT_EQ(EditionThroughKernel32(), 101u);

  // With the variable unset, the file is ignored and the version falls back to build 19045.
  unsetenv("LUMIVALE_PLATFORM_ANSWERS");
  EXPECT_EQ(ReadVersionEx().build, 19045u);
}

// The locale answer drives the UI language, the ISO language name and the nation. An encoding
// after "." and a modifier after "@" are ignored. C, POSIX and empty give 0x1400 with no name and
// no nation, and "fr" without a territory gives a language but no nation.
TEST_F(SystemInfo, LanguageAndCountryFollowTheLocale) {
  struct Case {
    const char* locale;
    LANGID uiLanguage;
    const char* language;  // LOCALE_SISO639LANGNAME, "" when it fails
    const char* country;   // GEO_ISO2 of GetUserGeoID, "" when there is none
  } cases[] = {
      {"de_DE.UTF-8", 0x0407, "de", "DE"}, {"en_US", 0x0409, "en", "US"}, {"ru_RU.UTF-8@x", 0x0419, "ru", "RU"},
      {"pt_BR.UTF-8", 0x0416, "pt", "BR"},  // a nation our table lacks keeps its letters
      {"C", 0x1400, "", ""},                {"POSIX", 0x1400, "", ""},     {"", 0x1400, "", ""},
      {"fr", 0x040C, "fr", ""},
  };
  for (const Case& c : cases) {
    platform::SetAnswer("locale", c.locale);
    LANGID ui = GetUserDefaultUILanguage();
    EXPECT_EQ(ui, c.uiLanguage) << c.locale;

    char text[16] = "";
    // The size query with a null buffer returns the length plus the terminator: "de" gives 3. It
    // returns 0 when the lookup fails.
    int size = GetLocaleInfoA(ui, LOCALE_SISO639LANGNAME, nullptr, 0);
    EXPECT_EQ(size, *c.language ? int(std::strlen(c.language)) + 1 : 0) << c.locale;
    if (size > 0) {
      EXPECT_EQ(GetLocaleInfoA(ui, LOCALE_SISO639LANGNAME, text, sizeof text), size);
    }
    EXPECT_STREQ(size > 0 ? text : "", c.language) << c.locale;

    GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    std::string country;
    if (nation != GEOID_NOT_AVAILABLE) {
      char iso[8] = "";
      // The result is 3: two letters and the terminator.
      EXPECT_EQ(GetGeoInfoA(nation, GEO_ISO2, iso, sizeof iso, 0), 3) << c.locale;
      country = iso;
    }
    EXPECT_EQ(country, c.country) << c.locale;
  }
  platform::SetAnswer("locale", "de_DE");
  EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 94);
  char iso[2];
  // A 2-byte buffer cannot hold two letters and a terminator, so the call returns 0 with
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetGeoInfoA(94, GEO_ISO2, iso, sizeof iso, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

  // Without the locale answer, LANG is used: it_IT.UTF-8 gives 0x0410.
  platform::ClearAnswer("locale");
  setenv("LANG", "it_IT.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0410);
}

TEST_F(SystemInfo, AdministratorsMembershipAndProcessorClock) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr, users = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  // This SID differs from the administrators SID only in its last RID. It is reported as no member
  // whatever the answer says.
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, 545, 0, 0, 0, 0, 0, 0, &users));
  for (const char* admin : {"1", "0"}) {
    platform::SetAnswer("security.admin", admin);
    BOOL member = -1;
    EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    // Membership in the administrators group follows security.admin: "1" gives TRUE and "0" gives
    // FALSE.
    EXPECT_EQ(member, admin[0] == '1' ? TRUE : FALSE);
    EXPECT_TRUE(CheckTokenMembership(nullptr, users, &member));
    EXPECT_EQ(member, FALSE);
  }
  // FreeSid returns null when it frees the SID.
  EXPECT_EQ(FreeSid(admins), nullptr);
  EXPECT_EQ(FreeSid(users), nullptr);

  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // There is one record per processor that GetSystemInfo reports.
  std::vector<PROCESSOR_POWER_INFORMATION> records(si.dwNumberOfProcessors);
  ULONG bytes = ULONG(records.size() * sizeof records[0]);
  // The six ULONG fields make 24 bytes per record.
  EXPECT_EQ(sizeof records[0], 24u);
  // The answer's format is current/max. Every record gets 2400 as CurrentMhz, 3600 as MaxMhz, and
  // its index as Number.
  platform::SetAnswer("cpu.mhz", "2400/3600");
  ASSERT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(), bytes), STATUS_SUCCESS);
  for (ULONG i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Number, i);
    EXPECT_EQ(records[i].CurrentMhz, 2400u);
    EXPECT_EQ(records[i].MaxMhz, 3600u);
  }
  // A buffer one byte short of the full array is refused with STATUS_BUFFER_TOO_SMALL.
  EXPECT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(), bytes - 1),
            STATUS_BUFFER_TOO_SMALL);
  platform::SetAnswer("cpu.mhz", "fail");
  // "fail" makes the call return STATUS_NOT_SUPPORTED.
  EXPECT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(), bytes), STATUS_NOT_SUPPORTED);
}

TEST_F(SystemInfo, GuidsAreRandomAndTheUserAgentNeedsAnAnswer) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
  // The top 4 bits of Data3 hold version 4, and the top two bits of Data4[0] are binary 10.
  EXPECT_EQ(a.Data3 >> 12, 4);  // version 4
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);

  char agent[64];
  DWORD size = sizeof agent;
  // With no answer, the user agent is unavailable and the call returns E_FAIL.
  EXPECT_EQ(ObtainUserAgentString(0, agent, &size), E_FAIL);
  platform::SetAnswer("urlmon.user_agent", "Mozilla/5.0");
  size = sizeof agent;
  EXPECT_EQ(ObtainUserAgentString(0, agent, &size), S_OK);
  EXPECT_STREQ(agent, "Mozilla/5.0");
  size = 4;
  // A size of 4 is too small, so the call returns E_OUTOFMEMORY and sets size to 12: the 11
  // characters of "Mozilla/5.0" plus the terminator.
  EXPECT_EQ(ObtainUserAgentString(0, agent, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 12u);
}
