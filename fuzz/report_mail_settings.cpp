// The crash report mail's settings as the registry holds them: the input split at line breaks into
// the server, recipient, sender domain, sender name and time-out, each stored as a REG_SZ value
// (a value past the last given text is missing), then read as the mail reads them at sending.
#include "player/ReportMail.h"

#include <windows.h>

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char kKey[] = "Software\\Quenvardis";
const char* const kNames[] = {"ReportMailServer", "ReportMailRecipient", "ReportMailSenderDomain",
                              "ReportMailSenderName", "ReportMailTimeout"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The registry lives in files under the home folder: keep the fuzzer's writes out of the user's.
  static char home[] = "/tmp/lumivale-fuzz-report-mail-XXXXXX";
  if (mkdtemp(home)) {
    setenv("LUMIVALE_HOME", home, 1);
    std::atexit([] { std::filesystem::remove_all(home); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string stored[5];  // what a reader may see: up to the first NUL; empty when missing or refused
  size_t begin = 0;
  for (int i = 0; i < 5; ++i) {
    if (begin > input.size()) {
      RegDeleteValueA(key, kNames[i]);
      continue;
    }
    size_t end = input.find('\n', begin);
    if (end == std::string::npos) end = input.size();
    const std::string text = input.substr(begin, end - begin);
    begin = end + 1;
    if (RegSetValueExA(key, kNames[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size())) ==
        ERROR_SUCCESS)
      stored[i] = text.substr(0, text.find('\0'));
    else
      RegDeleteValueA(key, kNames[i]);  // not the last input's value
  }
  RegCloseKey(key);

  const ReportMailSettings settings = ReadReportMailSettings();
  const ReportMailSettings defaults;
  // The server is always one the mail can use, and a text that names one is taken as it stands.
  if (strncasecmp(settings.server.c_str(), "smtp://", 7) != 0 && strncasecmp(settings.server.c_str(), "smtps://", 8) != 0)
    __builtin_trap();
  if (settings.server != defaults.server && settings.server != stored[0]) __builtin_trap();
  const std::string* texts[] = {&settings.recipient, &settings.senderDomain, &settings.senderName};
  const std::string* fallbacks[] = {&defaults.recipient, &defaults.senderDomain, &defaults.senderName};
  for (int i = 0; i < 3; ++i)
    if (*texts[i] != (stored[i + 1].empty() ? *fallbacks[i] : stored[i + 1])) __builtin_trap();
  if (settings.timeoutSeconds < 1 || settings.timeoutSeconds > 600) __builtin_trap();
  return 0;
}
