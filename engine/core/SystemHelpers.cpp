// Registry and system helpers.
#include "engine/core/SystemHelpers.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"

namespace {

// KEY_WOW64_64KEY only where it changes anything: a 32-bit process on 64-bit Windows.
REGSAM ViewFlag(bool use64View) { return (use64View && IsWow64()) ? KEY_WOW64_64KEY : 0; }

}  // namespace

bool IsWow64() {
  typedef void(WINAPI * GetNativeSystemInfoProc)(LPSYSTEM_INFO systemInfo);
  typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE process, BOOL* wow64);
  typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones

  HMODULE kernel = LoadLibraryA("kernel32");
  if (!kernel) return false;
  auto getNativeSystemInfo = reinterpret_cast<GetNativeSystemInfoProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(kernel, "GetNativeSystemInfo")));
  if (!getNativeSystemInfo) {
    FreeLibrary(kernel);
    return false;
  }
  SYSTEM_INFO systemInfo = {};  // the answer is not used
  getNativeSystemInfo(&systemInfo);

  bool wow64 = false;
  auto isWow64Process = reinterpret_cast<IsWow64ProcessProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL answer = FALSE;
  if (isWow64Process && isWow64Process(GetCurrentProcess(), &answer)) wow64 = answer != FALSE;
  FreeLibrary(kernel);
  return wow64;
}

HRESULT RegReadString(HKEY root, const std::string& keyPath, const std::string& valueName, std::string& value,
                      bool use64View) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ | ViewFlag(use64View), &key) != ERROR_SUCCESS) return E_FAIL;

  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    RegCloseKey(key);
    return E_FAIL;
  }
  std::string data(size, '\0');
  if (size != 0 && RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                                    &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  if (RegCloseKey(key) != ERROR_SUCCESS) return E_FAIL;

  if (size != 0) {
    data.resize(size);
    size_t zero = data.find('\0');
    value = zero == std::string::npos ? data : data.substr(0, zero);
  }
  return S_OK;
}

HRESULT RegWriteString(HKEY root, const std::string& keyPath, const std::string& valueName,
                       const std::string& value, bool use64View) {
  HKEY key = nullptr;
  char emptyClass[1] = "";
  if (RegCreateKeyExA(root, keyPath.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | ViewFlag(use64View), nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  // The data size is the text's length: no terminating zero is stored.
  if (RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                     DWORD(value.size())) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  RegFlushKey(key);
  RegCloseKey(key);
  return S_OK;
}

HRESULT RegRemoveValue(HKEY root, const std::string& keyPath, const std::string& valueName, bool use64View) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_SET_VALUE | ViewFlag(use64View), &key) != ERROR_SUCCESS)
    return E_FAIL;
  bool deleted = RegDeleteValueA(key, valueName.c_str()) == ERROR_SUCCESS;
  bool closed = RegCloseKey(key) == ERROR_SUCCESS;
  return (deleted && closed) ? S_OK : E_FAIL;
}

void LoadStringsFile(const std::string& fileName, std::vector<std::string>& strings) {
  Storage::CMainStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(fileName);
  uint32_t size = file ? file->Size() : 0;
  if (size == 0) {
    LogMessage("Error: Failed to open strings file name \"%s\".\n", fileName.c_str());
    storage->Close(file);
    return;
  }
  std::string text(size, '\0');
  file->Read(&text[0], size);
  storage->Close(file);

  // Every CR and every LF ends a string; nothing is trimmed or dropped.
  strings.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      strings.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  strings.push_back(text.substr(start));
}
