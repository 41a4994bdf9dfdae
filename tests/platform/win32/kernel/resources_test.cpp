// Embedded resources (fixtures in resources/test.manifest) and the version block.
#include <gtest/gtest.h>

#include <windows.h>

#include <lumivale/paths.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace {

// A missing file gives "<missing path>", so a missing fixture cannot compare equal to an empty
// resource.
std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing " + path + ">";
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string Fixture(const char* name) { return ReadFile(std::string(RESOURCE_FIXTURES) + "/" + name); }

// The bytes of a resource as the layer hands them out.
std::string ResourceBytes(LPCSTR name, LPCSTR type) {
  HRSRC info = FindResourceA(nullptr, name, type);
  if (!info) return "<not found>";
  DWORD size = SizeofResource(nullptr, info);
  HGLOBAL loaded = LoadResource(nullptr, info);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  if (!bytes) return "<not locked>";
  std::string text(bytes, size);
  FreeResource(loaded);
  return text;
}

TEST(Resources, FoundByIdNameAndTypeWithExactBytes) {
  // Id 111 is found as an integer, as "#111", and under type "#10", the text form of RT_RCDATA
  // (10); names and type names match without regard to case.
  struct Case {
    LPCSTR name;
    LPCSTR type;
    std::string bytes;
  } cases[] = {
      {MAKEINTRESOURCEA(111), RT_RCDATA, Fixture("languages.xml")},
      {"#111", RT_RCDATA, Fixture("languages.xml")},
      {MAKEINTRESOURCEA(111), "#10", Fixture("languages.xml")},
      {"MixedCase.Txt", RT_RCDATA, Fixture("MixedCase.txt")},
      {"mixedcase.txt", RT_RCDATA, Fixture("MixedCase.txt")},
      {"MIXEDCASE.TXT", RT_RCDATA, Fixture("MixedCase.txt")},
      {"Alpha.XML", RT_RCDATA, Fixture("alpha.xml")},
      {"SPACED", RT_RCDATA, Fixture("with blank.txt")},
      {"empty.bin", RT_RCDATA, ""},
      {MAKEINTRESOURCEA(108), "CONTROLFILE", Fixture("control.txt")},
      {MAKEINTRESOURCEA(108), "ControlFile", Fixture("control.txt")},
      {"tuning", "controlfile", Fixture("tuning.txt")},
      {"GENERATED.TXT", RT_RCDATA, ReadFile(GENERATED_RESOURCE)},
  };
  for (const Case& c : cases) {
    std::string label = IS_INTRESOURCE(c.name) ? std::to_string(uintptr_t(c.name)) : std::string(c.name);
    EXPECT_EQ(ResourceBytes(c.name, c.type), c.bytes) << label;
  }
  // Different spellings find the same resource handle.
  EXPECT_EQ(FindResourceA(nullptr, "mixedcase.txt", RT_RCDATA), FindResourceA(nullptr, "MIXEDCASE.TXT", RT_RCDATA));

  // The zero-size resource still has an address; the layer never claims more bytes.
  HRSRC empty = FindResourceA(nullptr, "EMPTY.BIN", RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, empty), 0u);
  EXPECT_NE(LockResource(LoadResource(nullptr, empty)), nullptr);
}

TEST(Resources, WrongNameOrTypeFindsNothing) {
  // "#11x" is not a decimal id; 108 exists only under CONTROLFILE, and type 3 is absent.
  struct Case {
    LPCSTR name;
    LPCSTR type;
    DWORD error;
  } cases[] = {
      {"111", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},  // text is a name, not the id
      {"#112", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"#11x", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"MixedCase", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"MixedCase.Txt", "CONTROLFILE", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(108), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(111), "RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},  // a named type
      {MAKEINTRESOURCEA(111), MAKEINTRESOURCEA(3), ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Cleared first, so the checked error comes from this call.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Another module does not hold this program's resources.
  EXPECT_EQ(FindResourceA(LoadLibraryA("kernel32"), MAKEINTRESOURCEA(111), RT_RCDATA), nullptr);
  // An HRSRC that points at unrelated memory has size 0.
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&cases[0])), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

using Listing = std::vector<std::pair<std::string, std::string>>;  // (type, name)

// Integer types print as "id N", so RT_RCDATA prints as "id 10".
std::string TypeText(LPCSTR type) {
  return IS_INTRESOURCE(type) ? "id " + std::to_string(uintptr_t(type)) : std::string(type);
}

// Every name arrives as a string, numeric ids too, such as "108".
BOOL CALLBACK CollectName(HMODULE, LPCSTR type, LPSTR name, LONG_PTR out) {
  EXPECT_FALSE(IS_INTRESOURCE(name));
  reinterpret_cast<Listing*>(out)->emplace_back(TypeText(type), name);
  return TRUE;
}

// Enumerates a type's names inside the type enumeration; a FALSE result stops the type enumeration
// as well.
BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR out) {
  return EnumResourceNamesA(module, type, CollectName, out);
}

// Counts its one call and returns FALSE to stop.
BOOL CALLBACK StopAtFirst(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return FALSE;
}

TEST(Resources, EnumeratesTypesAndNamesInDirectoryOrder) {
  Listing listing;
  EXPECT_TRUE(EnumResourceTypesA(nullptr, CollectType, reinterpret_cast<LONG_PTR>(&listing)));
  // Named types come before integer types, and ids ascend. Within a type, upper-cased names come
  // before numeric ids. Type 6 holds string bundles 1 and 2.
  const Listing expected = {
      {"CONTROLFILE", "TUNING"},  {"CONTROLFILE", "108"},
      {"id 6", "1"},              {"id 6", "2"},
      {"id 10", "ALPHA.XML"},     {"id 10", "EMPTY.BIN"},   {"id 10", "GENERATED.TXT"},
      {"id 10", "MIXEDCASE.TXT"}, {"id 10", "SPACED"},      {"id 10", "111"},
  };
  EXPECT_EQ(listing, expected);

  // Every enumerated name finds its resource again ("#" before a decimal id).
  for (const auto& entry : listing) {
    // A numeric name such as "108" is looked up as "#108", and "id N" types become integers again.
    std::string name = entry.second[0] >= '0' && entry.second[0] <= '9' ? "#" + entry.second : entry.second;
    LPCSTR type = entry.first.compare(0, 3, "id ") == 0 ? MAKEINTRESOURCEA(std::stoi(entry.first.substr(3)))
                                                        : entry.first.c_str();
    EXPECT_NE(FindResourceA(nullptr, name.c_str(), type), nullptr) << name;
  }

  int calls = 0;
  // Stopping at the first name makes the enumeration return FALSE after one call.
  EXPECT_FALSE(EnumResourceNamesA(nullptr, RT_RCDATA, StopAtFirst, reinterpret_cast<LONG_PTR>(&calls)));
  EXPECT_EQ(calls, 1);
  calls = 0;
  // An unknown type gives FALSE without any call.
  EXPECT_FALSE(EnumResourceNamesA(nullptr, "NOTYPE", StopAtFirst, reinterpret_cast<LONG_PTR>(&calls)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(calls, 0);
}

TEST(Resources, StringsComeFromTheirBundles) {
  // Sixteen strings per bundle: id 17 is slot 1 of bundle 2 and 31 is its last slot; id 40 would
  // be in bundle 3, which does not exist.
  struct Case {
    UINT id;
    int room;
    const char* text;  // what the buffer holds afterwards
  } cases[] = {
      {1, 64, "First string"},
      {17, 64, "Bundle two; #not a comment"},
      {31, 64, "Last of bundle two"},
      {1, 6, "First"},  // cut to the room, zero-terminated
      {0, 64, ""},      // an empty slot of a bundle that exists
      {16, 64, ""},
      {40, 64, ""},     // no such bundle
  };
  for (const Case& c : cases) {
    char buffer[64];
    // Filled with x first, so the check sees the terminating zero written even for an empty
    // result.
    std::memset(buffer, 'x', sizeof buffer);
    // The count returned leaves out the zero, so room 6 keeps "First", five characters.
    EXPECT_EQ(LoadStringA(nullptr, c.id, buffer, c.room), int(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(buffer, c.text) << c.id;
  }
  // No buffer gives 0.
  EXPECT_EQ(LoadStringA(nullptr, 1, nullptr, 64), 0);
}

TEST(Version, BlockOfTheProgramFileComesFromTheManifest) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  // Starts at 7, so the check sees the handle set to 0.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(self, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<unsigned char> block(size);
  // A buffer one byte short of the size is refused.
  EXPECT_FALSE(GetFileVersionInfoA(self, 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);

  WORD* translation = nullptr;
  // One language and code-page pair, 0x0409 and 0x04B0, whose hex digits form the block name
  // 040904b0.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);

  struct Case {
    const char* query;
    const char* value;
  } cases[] = {
      {"\\StringFileInfo\\040904b0\\ProductVersion", "5, 6, 7, 8"},
      {"\\StringFileInfo\\040904B0\\productname", "Lumivale Resource Test"},
      {"\\StringFileInfo\\040904b0\\Comments", "build #7; both kept"},
      {"\\StringFileInfo\\040904b0\\FileVersion", "1.2.3.4"},
  };
  // Block names and keys match without regard to case, and the length counts the terminating zero.
  for (const Case& c : cases) {
    char* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), c.query, reinterpret_cast<LPVOID*>(&value), &len)) << c.query;
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(len, std::strlen(c.value) + 1);
  }
  LPVOID value = nullptr;
  // A key the block lacks and a language block that does not exist both fail, and value stays
  // null.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\LegalCopyright", &value, &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\04070000\\ProductName", &value, &len));
  EXPECT_EQ(value, nullptr);

  // The own file under another spelling has the block; other files have none.
  std::string upper = self;
  // The program's own file, spelled in upper case, gives the same size.
  for (char& c : upper) c = char(std::toupper((unsigned char)c));
  EXPECT_EQ(GetFileVersionInfoSizeA(upper.c_str(), nullptr), size);
  // An existing file without a block gives ERROR_RESOURCE_TYPE_NOT_FOUND; a missing file gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetFileVersionInfoSizeA(RESOURCE_FIXTURES "/alpha.xml", nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\none.exe", nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
