// Stored settings values as both programs read them: the checked load over int entries, and the raw
// readers of "CurMonitor" and "Language". The first byte picks the value's name, the second its
// registry type; the rest is its data.
#include "settings/SettingsDlg.h"
#include "settings/SettingsProgram.h"

#include <cstddef>
#include <cstdint>
#include <string>

WORD GetTranslationResourceId() { return 11; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const kNames[] = {"GammaControl", "CurMonitor", "Language", "Unknown", "Sub/Value"};
  static const DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ};
  const char* name = kNames[data[0] % 5];
  const DWORD type = kTypes[data[1] % 4];
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  RegSetValueExA(key, name, 0, type, data + 2, DWORD(size - 2));
  RegCloseKey(key);

  Node tree;
  tree.Get("GammaControl") = NodeValue::FromInt(50);
  tree.Get("CurMonitor") = NodeValue::FromInt(0);
  tree.LoadFromRegistryChecked(HKEY_LOCAL_MACHINE, kSettingsKey);
  if (tree.Get("GammaControl").GetKind() != NodeValue::kInt) __builtin_trap();
  const std::string code = GetSiteLanguageCode();
  if (code != "de" && code != "fr" && code != "ru" && code != "en") __builtin_trap();
  GetVideoMemoryForMonitor();
  tree.DeleteChildren();

  key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
  return 0;
}
