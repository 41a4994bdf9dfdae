// Registry calls inside one process: keys, values, enumeration, sizes and codes.
#include <gtest/gtest.h>

#include <windows.h>

#include <lumivale/registry_testhooks.h>

#include <string>
#include <vector>

#include "registry_test_keys.h"

namespace {

using regtest::Create;

// Stores exactly data.size() bytes with no terminating zero; the query test below depends on this,
// because a 5-character string reads back as size 5.
LSTATUS SetString(HKEY key, const char* name, const std::string& data, DWORD type = REG_SZ) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
}

// Enumerates from index 0 until the first failure, so names come in enumeration order; a name of
// 2048 bytes or more would also end the list.
std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[2048];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

// cch is reset on each pass because RegEnumValueA overwrites it with the length of the name it
// returned.
std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[2048];
  DWORD cch = sizeof name;
  for (DWORD i = 0; RegEnumValueA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.push_back(name);
    cch = sizeof name;
  }
  return names;
}

}  // namespace

TEST(Registry, CreateMakesIntermediateKeysAndReportsDisposition) {
  DWORD disposition = 0;
  HKEY deep = Create(HKEY_CURRENT_USER, "Software\\CreateTest\\A\\B", KEY_ALL_ACCESS | KEY_WOW64_64KEY, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  // The 32-bit view flag still opens the same key, so the second call reports an existing key.
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\CreateTest\\A\\B", KEY_READ | KEY_WOW64_32KEY, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

  HKEY middle = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\CreateTest\\A", 0, KEY_READ, &middle), ERROR_SUCCESS);
  // The intermediate key A was made by the deep create and holds only B.
  EXPECT_EQ(SubkeyNames(middle), std::vector<std::string>{"B"});

  // A relative create below an open key, and an empty path opening the key itself.
  HKEY child = Create(middle, "C", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  HKEY self = nullptr;
  // An empty subkey name opens the key itself.
  ASSERT_EQ(RegOpenKeyExA(middle, "", 0, KEY_READ, &self), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(self), (std::vector<std::string>{"B", "C"}));

  // Each of the five handles is separate and closes on its own.
  for (HKEY k : {deep, again, middle, child, self}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST(Registry, QueryGivesExactSizeTypeAndMoreData) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\QueryTest");
  ASSERT_EQ(SetString(key, "Volume", "2: 50"), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // A null data pointer asks only for the type and the size.
  ASSERT_EQ(RegQueryValueExA(key, "Volume", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, 5u);  // no terminating zero was stored, none is reported

  char small[3];
  size = sizeof small;
  // 3 bytes are too few for 5, so the call fails and reports the 5 it needs.
  EXPECT_EQ(RegQueryValueExA(key, "Volume", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);

  char exact[5];
  size = sizeof exact;
  // A buffer of exactly 5 bytes succeeds even though it leaves no room for a zero.
  ASSERT_EQ(RegQueryValueExA(key, "Volume", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(exact, size), "2: 50");

  char roomy[16];
  // Filling with 'x' proves the zero after "2: 50" was written by the call.
  std::fill(std::begin(roomy), std::end(roomy), 'x');
  size = sizeof roomy;
  ASSERT_EQ(RegQueryValueExA(key, "Volume", nullptr, nullptr, reinterpret_cast<BYTE*>(roomy), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(roomy, "2: 50");  // terminated in the caller's spare room, as Windows does

  // Size 0 exists and is not "missing".
  ASSERT_EQ(SetString(key, "Empty", ""), ERROR_SUCCESS);
  // 99 shows that the call really set the size to 0.
  size = 99;
  EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, reinterpret_cast<BYTE*>(roomy), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);

  // The default value answers to NULL and "".
  ASSERT_EQ(SetString(key, nullptr, "default"), ERROR_SUCCESS);
  size = sizeof roomy;
  ASSERT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(roomy), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(roomy, size), "default");

  // An overwrite may change type and size.
  DWORD dword = 7;
  ASSERT_EQ(RegSetValueExA(key, "Volume", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dword), 4), ERROR_SUCCESS);
  DWORD back = 0;
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(key, "Volume", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(back, 7u);
  RegCloseKey(key);
}

TEST(Registry, NamesMatchWithoutCaseAndKeepFirstSpelling) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Quenvardis\\CaseTest");
  ASSERT_EQ(SetString(key, "Volume", "2: 1"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "VOLUME", "2: 2"), ERROR_SUCCESS);  // the same value

  DWORD disposition = 0;
  // A path in different case opens the same key.
  HKEY other = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\quenvardis\\casetest", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  char data[16];
  DWORD size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(other, "vOlUmE", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  // The data is the second write's, as the names matched.
  EXPECT_EQ(std::string(data, size), "2: 2");
  // The spelling kept is the first one, "Volume".
  EXPECT_EQ(ValueNames(other), std::vector<std::string>{"Volume"});

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\QUENVARDIS", 0, KEY_READ, &parent), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(parent), std::vector<std::string>{"CaseTest"});

  ASSERT_EQ(RegDeleteValueA(other, "VOLUME"), ERROR_SUCCESS);
  // A deletion through the other handle, with a different case, removes the value that key sees.
  EXPECT_EQ(RegQueryValueExA(key, "Volume", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  for (HKEY k : {key, other, parent}) RegCloseKey(k);
}

TEST(Registry, EnumerationByIndexInCreationOrder) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\EnumTest");
  // Each subkey is closed at once; the order Beta, alpha, Gamma is not sorted, so matching it
  // shows creation order.
  for (const char* sub : {"Beta", "alpha", "Gamma"}) RegCloseKey(Create(key, sub));
  ASSERT_EQ(SetString(key, "z", "last letter"), ERROR_SUCCESS);
  DWORD four = 4;
  ASSERT_EQ(RegSetValueExA(key, "a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&four), 4), ERROR_SUCCESS);
  // 3000 bytes is more than the 2048-byte data buffer used below.
  ASSERT_EQ(SetString(key, "LongName", std::string(3000, 'q')), ERROR_SUCCESS);

  EXPECT_EQ(SubkeyNames(key), (std::vector<std::string>{"Beta", "alpha", "Gamma"}));
  char name[8];
  // There are only three subkeys, so index 3 is past the end.
  EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 4), ERROR_MORE_DATA);  // "Beta" needs 5 with its zero

  // The full answer of one index, as a 2048-byte reader sees it.
  char valueName[2048];
  BYTE data[2048];
  DWORD cch = sizeof valueName, type = 0, size = sizeof data;
  // Index 0 is "z", the first value set.
  ASSERT_EQ(RegEnumValueA(key, 0, valueName, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_STREQ(valueName, "z");
  // cch comes back as the name length without its zero.
  EXPECT_EQ(cch, 1u);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "last letter");

  // Data too large for the buffer: ERROR_MORE_DATA with the needed size.
  cch = sizeof valueName;
  size = sizeof data;
  // Index 2 is LongName, whose 3000 bytes do not fit.
  EXPECT_EQ(RegEnumValueA(key, 2, valueName, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3000u);
  // Name too long for its buffer.
  cch = 4;
  size = sizeof data;
  EXPECT_EQ(RegEnumValueA(key, 2, valueName, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  cch = sizeof valueName;
  EXPECT_EQ(RegEnumValueA(key, 3, valueName, &cch, nullptr, &type, data, &size), ERROR_NO_MORE_ITEMS);

  // Removing a value moves the later ones down.
  ASSERT_EQ(RegDeleteValueA(key, "a"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "LongName"}));
  RegCloseKey(key);
}

TEST(Registry, QueryInfoCountsAndMaximumLengths) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\InfoTest");
  RegCloseKey(Create(key, "a"));
  RegCloseKey(Create(key, "Longer"));
  ASSERT_EQ(SetString(key, "x", "0123456789", REG_BINARY), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "LongestName", "abc"), ERROR_SUCCESS);

  // Each output starts at 99, so every check below proves the call wrote it.
  DWORD subKeys = 99, maxSubKey = 99, values = 99, maxName = 99, maxData = 99, classLen = 99;
  FILETIME written = {0, 0};
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &classLen, &values, &maxName,
                             &maxData, nullptr, &written),
            ERROR_SUCCESS);
  // 6 is "Longer", 11 is "LongestName" and 10 is the binary data; lengths do not count a zero.
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSubKey, 6u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 11u);
  EXPECT_EQ(maxData, 10u);
  EXPECT_EQ(classLen, 0u);
  EXPECT_NE(written.dwHighDateTime, 0u);

  // Create on the existing "a" opens it; that key has no subkeys and no values.
  HKEY empty = Create(key, "a");
  ASSERT_EQ(RegQueryInfoKeyA(empty, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys + maxSubKey + values + maxName + maxData, 0u);
  RegCloseKey(empty);
  RegCloseKey(key);
}

TEST(Registry, FailureCodes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\CodesTest");
  // One call creates both Parent and Child.
  RegCloseKey(Create(key, "Parent\\Child"));
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\CodesTest", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  HKEY doomed = Create(key, "Doomed");
  HKEY closed = Create(key, "Closed");
  // The closed handle value is kept so the cases can use it after close.
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);

  // missing starts non-null, so the check after the cases shows that a failed open sets it to
  // null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  DWORD size = 0;
  char name[16];
  // Doomed is deleted while its handle stays open.
  ASSERT_EQ(RegDeleteKeyA(key, "Doomed"), ERROR_SUCCESS);
  // The calls run in the listed order of the braced list, so "use a closed handle" comes before
  // the second close; only Parent and Closed remain as subkeys, so index 2 is past the end.
  struct Case {
    const char* what;
    LSTATUS got;
    LSTATUS want;
  } cases[] = {
      {"open missing key", RegOpenKeyExA(key, "Nope\\Deeper", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND},
      {"query missing value", RegQueryValueExA(key, "Nope", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND},
      {"delete missing value", RegDeleteValueA(key, "Nope"), ERROR_FILE_NOT_FOUND},
      {"delete missing key", RegDeleteKeyA(key, "Nope"), ERROR_FILE_NOT_FOUND},
      {"delete key with subkeys", RegDeleteKeyA(key, "Parent"), ERROR_ACCESS_DENIED},
      {"write through a read handle", SetString(readOnly, "v", "x"), ERROR_ACCESS_DENIED},
      {"delete through a read handle", RegDeleteValueA(readOnly, "v"), ERROR_ACCESS_DENIED},
      {"enumerate past the end", RegEnumKeyA(key, 2, name, sizeof name), ERROR_NO_MORE_ITEMS},
      {"use a deleted key", SetString(doomed, "v", "x"), ERROR_KEY_DELETED},
      {"use a closed handle", RegQueryValueExA(closed, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE},
      {"close a closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
      {"close a null handle", RegCloseKey(nullptr), ERROR_INVALID_HANDLE},
      {"flush a closed handle", RegFlushKey(closed), ERROR_INVALID_HANDLE},
      {"unsupported root", RegOpenKeyExA(HKEY_CLASSES_ROOT, "x", 0, KEY_READ, &missing), ERROR_INVALID_HANDLE},
      {"close a predefined key", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
      {"flush an open key", RegFlushKey(key), ERROR_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(missing, nullptr);  // a failed open leaves no stale handle behind
  // The handle to the deleted key still closes without error.
  for (HKEY k : {key, readOnly, doomed}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST(Registry, HklmReadOnlySwitchDeniesWritesOnly) {
  HKEY before = Create(HKEY_LOCAL_MACHINE, "Software\\DeniedTest");
  ASSERT_EQ(SetString(before, "Kept", "1"), ERROR_SUCCESS);
  // With the switch on, every HKLM change must be refused while reads still work.
  platform::SetRegistryHklmReadOnly(true);

  HKEY key = nullptr;
  DWORD size = 0;
  struct Case {
    const char* what;
    LSTATUS got;
    LSTATUS want;
  } cases[] = {
      {"create for writing", RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\DeniedTest", 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &key, nullptr),
       ERROR_ACCESS_DENIED},
      {"create a missing key for reading", RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\DeniedTest\\New", 0, nullptr,
                                                           0, KEY_READ, nullptr, &key, nullptr),
       ERROR_ACCESS_DENIED},
      {"open for writing", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\DeniedTest", 0, KEY_SET_VALUE, &key),
       ERROR_ACCESS_DENIED},
      {"set through an earlier handle", SetString(before, "Kept", "2"), ERROR_ACCESS_DENIED},
      {"delete a value", RegDeleteValueA(before, "Kept"), ERROR_ACCESS_DENIED},
      {"delete a key", RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\DeniedTest"), ERROR_ACCESS_DENIED},
      {"read", RegQueryValueExA(before, "Kept", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS},
      {"HKCU stays writable", SetString(HKEY_CURRENT_USER, "DeniedTest", "x"), ERROR_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // 1 is the size of "1", the value read back by the "read" case.
  EXPECT_EQ(size, 1u);

  HKEY reader = Create(HKEY_LOCAL_MACHINE, "Software\\DeniedTest", KEY_READ);  // an existing key opens for reading
  EXPECT_NE(reader, nullptr);
  RegCloseKey(reader);

  // The same earlier handle writes again once the switch is off, so the switch is checked at each
  // call and not when a key is opened.
  platform::SetRegistryHklmReadOnly(false);
  EXPECT_EQ(SetString(before, "Kept", "2"), ERROR_SUCCESS);
  RegCloseKey(before);
}
