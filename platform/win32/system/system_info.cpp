// System information the start-up report and the usage hits ask for.
//
//   1. version and edition     GetVersionExA, RtlGetVersion, GetProductInfo
//   2. processor clock         CallNtPowerInformation (ProcessorInformation)
//   3. administrator check     AllocateAndInitializeSid, CheckTokenMembership, FreeSid
//   4. language and country    GetUserDefaultUILanguage, GetUserGeoID, GetGeoInfoA, GetLocaleInfoA
//   5. GUIDs, user agent       CoCreateGuid, ObtainUserAgentString
//   6. the module table        "kernel32" GetProductInfo, "ntdll" RtlGetVersion, "ole32" CoCreateGuid
//
// Answers (platform/win32/answers.h), with their defaults:
//   os.version "10.0.19045" ("fail": GetVersionExA fails)   os.platform_id 2   os.product_type 1
//   os.suite_mask 0x100   os.service_pack ""   os.edition 48
//   cpu.mhz "<current>/<maximum>" for every processor, or "fail" (default: cpufreq of /sys)
//   security.admin 0/1 (default: effective user is root)
//   locale "de_DE.UTF-8" form (default: $LANG)
//   com.guid "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (default: random)
//   urlmon.user_agent text (default: none, the call fails)
#include <windows.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/kernel/module_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <type_traits>

#include <sys/random.h>
#include <unistd.h>

namespace {

// ---- 1. version and edition ----

struct VersionAnswer {
  // Version numbers stay zero until ReadVersion parses os.version; the other fields start at the
  // same workstation values the answers default to.
  DWORD major = 0, minor = 0, build = 0;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  BYTE productType = VER_NT_WORKSTATION;
  WORD suiteMask = VER_SUITE_SINGLEUSERTS;
  std::string servicePack;
};

// A trailing character makes sscanf return 4, so only an exact "major.minor.build" passes:
// "10.0.19045" is accepted, while "10.0.19045b", "10.0" and "fail" are rejected. The other answers
// are read only after a good parse. The service pack is cut to 127 characters, so it still fits
// szCSDVersion together with the zero the memset left.
bool ReadVersion(VersionAnswer& v) {
  std::string text = platform::Answer("os.version", "10.0.19045");
  unsigned major = 0, minor = 0, build = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u%c", &major, &minor, &build, &extra) != 3) return false;
  v.major = major;
  v.minor = minor;
  v.build = build;
  v.platformId = DWORD(platform::AnswerNumber("os.platform_id", VER_PLATFORM_WIN32_NT));
  v.productType = BYTE(platform::AnswerNumber("os.product_type", VER_NT_WORKSTATION));
  v.suiteMask = WORD(platform::AnswerNumber("os.suite_mask", VER_SUITE_SINGLEUSERTS));
  v.servicePack = platform::Answer("os.service_pack", "").substr(0, 127);
  return true;
}

// Fills an ANSI or wide version structure, `InfoEx` when its size says so (the caller checked the size).
template <typename Info, typename InfoEx>
void FillVersionInfo(Info* info, const VersionAnswer& v) {
  // Everything after the size field is zeroed first, so szCSDVersion is terminated and the Ex-only
  // fields stay zero unless set below; the size field itself is kept.
  DWORD size = info->dwOSVersionInfoSize;
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  using Char = std::remove_reference_t<decltype(info->szCSDVersion[0])>;
  // Each character is widened through BYTE, so bytes above 127 do not sign-extend when Char is
  // wide.
  for (size_t i = 0; i < v.servicePack.size(); ++i) info->szCSDVersion[i] = Char(BYTE(v.servicePack[i]));
  // Suite mask and product type exist only in the Ex layouts, which are used when the caller's
  // size equals the Ex size.
  if (size == sizeof(InfoEx)) {
    InfoEx* ex = reinterpret_cast<InfoEx*>(info);
    ex->wSuiteMask = v.suiteMask;
    ex->wProductType = v.productType;
  }
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  // Only the sizes of the two ANSI layouts are accepted, because FillVersionInfo trusts the size
  // for its memset.
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  VersionAnswer v;
  // An os.version answer of "fail", or any text ReadVersion cannot parse, makes the call fail with
  // ERROR_NOT_SUPPORTED.
  if (!ReadVersion(v)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  FillVersionInfo<OSVERSIONINFOA, OSVERSIONINFOEXA>(info, v);
  return TRUE;
}

namespace {

// The condition VerSetConditionMask stored for a type bit: three bits per type, by the bit's position.
BYTE ConditionOf(ULONGLONG mask, DWORD type) {
  // The position of the lowest set bit in type picks a 3-bit field, so a type at bit 1 reads bits
  // 3 to 5 of the mask.
  int index = 0;
  while (index < 8 && !(type & (1u << index))) ++index;
  return BYTE((mask >> (index * 3)) & 7);
}

// The difference is ours minus wanted; any other condition value, 0 included, is never met.
bool Meets(long long difference, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return difference == 0;
    case VER_GREATER: return difference > 0;
    case VER_GREATER_EQUAL: return difference >= 0;
    case VER_LESS: return difference < 0;
    case VER_LESS_EQUAL: return difference <= 0;
    default: return false;
  }
}

}  // namespace

// The condition's low three bits are ORed into the field of each set type bit, so a field written
// twice keeps the bits of both conditions.
ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  for (int index = 0; index < 8; ++index)
    if (TypeMask & (1u << index)) ConditionMask |= ULONGLONG(Condition & 7) << (index * 3);
  return ConditionMask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditions) {
  VersionAnswer v;
  if (!info || !typeMask || !ReadVersion(v)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The service pack number is the first run of digits in the text, so "Service Pack 2" gives 2
  // and text without digits gives 0.
  const char* digits = v.servicePack.c_str();
  while (*digits && (*digits < '0' || *digits > '9')) ++digits;
  const long long servicePack = std::atoll(digits);
  bool met = true;
  // Major, minor and service pack as one number, compared with the first given one's condition.
  const DWORD hierarchy[4] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  // Our service pack minor is always 0.
  const long long ours[4] = {v.major, v.minor, servicePack, 0};
  const long long wanted[4] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor,
                               info->wServicePackMinor};
  BYTE condition = 0;
  long long difference = 0;
  // The condition of the first selected level applies to all of them, and the difference comes
  // from the first selected level that differs. For example, ours 10.0 against wanted 6.3 with
  // VER_GREATER_EQUAL gives a major difference of 4, so the check is met even though the minor is
  // lower.
  for (int i = 0; i < 4; ++i) {
    if (!(typeMask & hierarchy[i])) continue;
    if (!condition) condition = ConditionOf(conditions, hierarchy[i]);
    if (difference == 0) difference = ours[i] - wanted[i];
  }
  // When none of the four levels is selected, met stays true.
  if (condition) met = Meets(difference, condition);
  // Build number and platform id are compared on their own, each with its own condition, and both
  // must also be met.
  if (typeMask & VER_BUILDNUMBER)
    met = met && Meets(static_cast<long long>(v.build) - info->dwBuildNumber, ConditionOf(conditions, VER_BUILDNUMBER));
  if (typeMask & VER_PLATFORMID)
    met = met && Meets(static_cast<long long>(v.platformId) - info->dwPlatformId, ConditionOf(conditions, VER_PLATFORMID));
  if (!met) SetLastError(ERROR_OLD_WIN_VERSION);
  return met ? TRUE : FALSE;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info) return STATUS_INVALID_PARAMETER;
  DWORD size = info->dwOSVersionInfoSize;
  // Only the two sizes of the RTL layouts are accepted; any other size is rejected before anything
  // is written.
  if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
  VersionAnswer v;
  // The kernel's own answer never fails; an unreadable answer gives the default.
  if (!ReadVersion(v)) {
    // The fallback is 10.0.19045 with the default platform, product type, suite mask and an empty
    // service pack.
    v = VersionAnswer();
    v.major = 10;
    v.build = 19045;
  }
  FillVersionInfo<RTL_OSVERSIONINFOW, RTL_OSVERSIONINFOEXW>(info, v);
  return STATUS_SUCCESS;
}

// Every argument but the output is ignored; the edition comes from "os.edition" alone.
BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType) {
  if (!pdwReturnedProductType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pdwReturnedProductType = DWORD(platform::AnswerNumber("os.edition", 48));
  return TRUE;
}

// ---- 2. processor clock ----

namespace {

// kHz figure of one cpufreq file, in MHz; false when the file is missing or unreadable.
bool ReadCpufreqMhz(unsigned cpu, const char* file, ULONG& mhz) {
  char path[128];
  std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%u/cpufreq/%s", cpu, file);
  std::ifstream in(path);
  unsigned long long khz = 0;
  // A missing file, text that is not a number, or a zero all count as unreadable.
  if (!(in >> khz) || khz == 0) return false;
  // Integer division rounds down, so 2399999 kHz gives 2399 MHz.
  mhz = ULONG(khz / 1000);
  return true;
}

}  // namespace

// Only ProcessorInformation is served, and the input buffer is ignored. The output must hold one
// record per processor that GetSystemInfo reports, so 8 processors need 8 records.
NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID out, ULONG outLength) {
  if (level != ProcessorInformation) return STATUS_NOT_IMPLEMENTED;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  ULONG count = si.dwNumberOfProcessors;
  if (!out || outLength < count * sizeof(PROCESSOR_POWER_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;

  PROCESSOR_POWER_INFORMATION* records = static_cast<PROCESSOR_POWER_INFORMATION*>(out);
  std::string answer = platform::Answer("cpu.mhz", "");
  unsigned fixedCurrent = 0, fixedMax = 0;
  if (answer == "fail") return STATUS_NOT_SUPPORTED;
  // An answer that is neither "fail" nor two numbers joined by "/" is ignored, and cpufreq is read
  // instead.
  bool fixed = !answer.empty() && std::sscanf(answer.c_str(), "%u/%u", &fixedCurrent, &fixedMax) == 2;
  // Without a fixed answer, the first processor missing either file ends the call, and records
  // already written stay in the buffer.
  for (ULONG i = 0; i < count; ++i) {
    PROCESSOR_POWER_INFORMATION r{};
    r.Number = i;
    if (fixed) {
      r.CurrentMhz = fixedCurrent;
      r.MaxMhz = fixedMax;
    } else if (!ReadCpufreqMhz(i, "scaling_cur_freq", r.CurrentMhz) ||
               !ReadCpufreqMhz(i, "cpuinfo_max_freq", r.MaxMhz)) {
      return STATUS_NOT_SUPPORTED;  // virtual machines and containers often expose no cpufreq
    }
    // MhzLimit mirrors MaxMhz; all other fields stay zero.
    r.MhzLimit = r.MaxMhz;
    records[i] = r;
  }
  return STATUS_SUCCESS;
}

// ---- 3. administrator check ----

namespace {

// The PSID handed out points to this record, which the caller owns until FreeSid; entries past
// subAuthorityCount stay zero.
struct SidRecord {
  BYTE revision;
  BYTE subAuthorityCount;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD subAuthority[8];
};

// Matches only a SID with the six-byte authority in nt and exactly two sub-authorities: the
// builtin domain followed by the admins alias.
bool IsAdministratorsGroup(const SidRecord& sid) {
  static const BYTE nt[6] = {0, 0, 0, 0, 0, 5};
  return sid.subAuthorityCount == 2 && std::memcmp(sid.authority.Value, nt, 6) == 0 &&
         sid.subAuthority[0] == SECURITY_BUILTIN_DOMAIN_RID && sid.subAuthority[1] == DOMAIN_ALIAS_RID_ADMINS;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* pSid) {
  // Counts from 1 to 8 are accepted; sub-authorities past the count are ignored.
  if (!authority || !pSid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An allocation failure reports ERROR_NOT_ENOUGH_MEMORY instead of throwing.
  SidRecord* sid = new (std::nothrow) SidRecord{};
  if (!sid) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  sid->revision = 1;
  sid->subAuthorityCount = count;
  sid->authority = *authority;
  for (BYTE i = 0; i < count; ++i) sid->subAuthority[i] = subs[i];
  *pSid = sid;
  return TRUE;
}

// The sid must come from AllocateAndInitializeSid here, since it is read as a SidRecord. Only a
// null token, which stands for the caller's own, is accepted.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) {
  if (!sid || !isMember) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (token) {  // no other tokens exist here
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The user is an administrator by the "security.admin" answer, or by default when the effective
  // user is root. Membership is TRUE only for the Administrators SID of such a user; any other SID
  // gives FALSE while the call still succeeds.
  bool admin = platform::AnswerNumber("security.admin", geteuid() == 0 ? 1 : 0) != 0;
  *isMember = IsAdministratorsGroup(*static_cast<SidRecord*>(sid)) && admin ? TRUE : FALSE;
  return TRUE;
}

// Deleting null does nothing, and the result is always null.
PVOID FreeSid(PSID sid) {
  delete static_cast<SidRecord*>(sid);
  return nullptr;
}

// ---- 4. language and country ----

namespace {

// ISO 639 language names and their primary language ids.
const struct {
  const char* iso;
  WORD primary;
} kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"vi", 0x2A},
};

// Nations by their Windows geographical location ids.
const struct {
  const char* iso2;
  GEOID id;
} kNations[] = {
    {"AU", 12}, {"AT", 14}, {"BE", 21}, {"BR", 32}, {"CA", 39},  {"CN", 45},
    {"DK", 61}, {"FR", 84}, {"DE", 94}, {"RU", 203}, {"GB", 242}, {"US", 244},
};

// Nations the table above lacks keep their two letters in an id of our own range.
const GEOID kPrivateGeoBase = 0x7F000000;

struct LocaleName {
  std::string language;   // "de"
  std::string territory;  // "DE"
};

// "de_DE.UTF-8@euro" -> de, DE. "C", "POSIX" and "" name nothing.
LocaleName ReadLocale() {
  // Cuts at the first "." or "@", then splits at the first "_" or "-", lowering the language and
  // raising the territory. For example, "en-us" gives en and US, and "C" gives language "c" with
  // no territory, which matches no table entry.
  const char* lang = std::getenv("LANG");
  std::string text = platform::Answer("locale", lang ? lang : "");
  LocaleName name;
  size_t end = text.find_first_of(".@");
  if (end != std::string::npos) text.resize(end);
  size_t cut = text.find_first_of("_-");
  name.language = text.substr(0, cut);
  if (cut != std::string::npos) name.territory = text.substr(cut + 1);
  for (char& c : name.language) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (char& c : name.territory) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

// Returns the first table entry whose primary id matches, so "nb" and "no", which share an id,
// both give "nb".
const char* LanguageName(LANGID id) {
  for (const auto& l : kLanguages)
    if (l.primary == PRIMARYLANGID(id)) return l.iso;
  return nullptr;
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

std::string NationName(GEOID id) {
  for (const auto& n : kNations)
    if (n.id == id) return n.iso2;
  // Private ids keep the two letters in their low two bytes, so "NZ" is kPrivateGeoBase + 0x4E5A.
  // Both letters must be capital for the id to be read back.
  if (id > kPrivateGeoBase && id <= kPrivateGeoBase + 0xFFFF) {
    char a = char((id >> 8) & 0xFF), b = char(id & 0xFF);
    if (IsUpperLetter(a) && IsUpperLetter(b)) return std::string{a, b};
  }
  return std::string();
}

// The Win32 way of handing out a text: cch 0 asks for the size with the zero.
int CopyTextOut(const std::string& text, LPSTR buffer, int cch) {
  // The count includes the terminating zero, so "de" needs 3. A cch of 0 returns that count even
  // with a null buffer.
  int needed = int(text.size()) + 1;
  if (cch == 0) return needed;
  if (!buffer || cch < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), size_t(needed));
  return needed;
}

}  // namespace

LANGID GetUserDefaultUILanguage() {
  // Only the language part is looked up, and the sublanguage is always SUBLANG_DEFAULT, so "pt_BR"
  // gives default Portuguese; an unknown language gives LOCALE_CUSTOM_UI_DEFAULT.
  LocaleName name = ReadLocale();
  for (const auto& l : kLanguages)
    if (name.language == l.iso) return LANGID(MAKELANGID(l.primary, SUBLANG_DEFAULT));
  return LOCALE_CUSTOM_UI_DEFAULT;
}

GEOID GetUserGeoID(GEOCLASS geoClass) {
  // Only the nation class is served. The territory must be exactly two capital letters, so
  // "es_419" gives GEOID_NOT_AVAILABLE.
  if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
  LocaleName name = ReadLocale();
  if (name.territory.size() != 2 || !IsUpperLetter(name.territory[0]) || !IsUpperLetter(name.territory[1]))
    return GEOID_NOT_AVAILABLE;
  for (const auto& n : kNations)
    if (name.territory == n.iso2) return n.id;
  // Builds the same private form that NationName decodes.
  return kPrivateGeoBase + (GEOID(BYTE(name.territory[0])) << 8) + BYTE(name.territory[1]);
}

int GetGeoInfoA(GEOID location, GEOTYPE geoType, LPSTR data, int cch, LANGID) {
  // Only GEO_ISO2 is served, and only for ids that are in the table or in the private range.
  std::string iso2 = NationName(location);
  if (geoType != GEO_ISO2 || iso2.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyTextOut(iso2, data, cch);
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cch) {
  LANGID id = LANGIDFROMLCID(locale);
  // The default locales resolve through GetUserDefaultUILanguage, so they follow the locale answer
  // or $LANG.
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) id = GetUserDefaultUILanguage();
  const char* language = LanguageName(id);
  // LOCALE_NOUSEROVERRIDE is stripped so that it does not change which type is matched.
  type &= ~LCTYPE(LOCALE_NOUSEROVERRIDE);
  if (!language || id == LOCALE_CUSTOM_UI_DEFAULT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (type == LOCALE_SISO639LANGNAME) return CopyTextOut(language, data, cch);
  if (type == LOCALE_SISO3166CTRYNAME) {
    // Only the user's own locale knows its territory.
    LocaleName name = ReadLocale();
    // For example, with a user locale of "de_AT", asking about a German id gives "AT", while
    // asking about French fails.
    if (name.language == language && name.territory.size() == 2) return CopyTextOut(name.territory, data, cch);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// ---- 5. GUIDs, user agent ----

namespace {

bool ParseGuid(const std::string& text, GUID& guid) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  char extra = 0;
  // A leading brace is skipped; after the last byte, only a closing brace may follow.
  const char* start = text.c_str() + (text.size() > 0 && text[0] == '{' ? 1 : 0);
  int n = std::sscanf(start, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                      &b[4], &b[5], &b[6], &b[7], &extra);
  if (n != 11 && !(n == 12 && extra == '}')) return false;
  guid.Data1 = d1;
  guid.Data2 = uint16_t(d2);
  guid.Data3 = uint16_t(d3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = uint8_t(b[i]);
  return true;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  std::string fixed = platform::Answer("com.guid", "");
  // When set, the answer decides every GUID, so all calls return the same one; a malformed answer
  // gives E_FAIL.
  if (!fixed.empty()) return ParseGuid(fixed, *guid) ? S_OK : E_FAIL;
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues until all 16 are
  // filled; an error or zero return fails the call.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return E_FAIL;
    got += size_t(n);
  }
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The fields are filled big-endian from the bytes, so the version nibble set above lands at the
  // top of Data3.
  guid->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid->Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  guid->Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid->Data4, bytes + 8, 8);
  return S_OK;
}

HRESULT ObtainUserAgentString(DWORD, LPSTR out, DWORD* size) {
  // Both out and size are required even when only the needed size is wanted.
  if (!out || !size) return E_INVALIDARG;
  if (!platform::HasAnswer("urlmon.user_agent")) return E_FAIL;
  std::string agent = platform::Answer("urlmon.user_agent", "");
  // The size counts the terminating zero both on input and on output; when it is too small, the
  // needed size is returned with E_OUTOFMEMORY.
  if (*size < agent.size() + 1) {
    *size = DWORD(agent.size() + 1);
    return E_OUTOFMEMORY;
  }
  std::memcpy(out, agent.c_str(), agent.size() + 1);
  *size = DWORD(agent.size() + 1);
  return S_OK;
}

// ---- 6. the module table ----

namespace {

// Runs at start-up of every program that links this file (any of the calls above).
struct RegisterSystemInfoProcs {
  // Registers the three functions under their module and name with platform::RegisterModuleProc
  // during static initialization, before main runs.
  RegisterSystemInfoProcs() {
    platform::RegisterModuleProc("kernel32", "GetProductInfo", platform::ToFarProc(&GetProductInfo));
    platform::RegisterModuleProc("ntdll", "RtlGetVersion", platform::ToFarProc(&RtlGetVersion));
    platform::RegisterModuleProc("ole32", "CoCreateGuid", platform::ToFarProc(&CoCreateGuid));
  }
} g_registerSystemInfoProcs;

}  // namespace
