#include "player/TestingModeSwitch.h"

#include <cstring>

namespace {

// Reads one decimal number at `p` (at least one digit); false past 32 bits. Leading zeros cost
// nothing, so a switch of any length is read in one pass.
bool ReadSwitchNumber(const char*& p, DWORD* value) {
  if (*p < '0' || *p > '9') return false;
  unsigned long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + unsigned(*p - '0');
    if (n > 0xFFFFFFFFull) return false;
  }
  *value = DWORD(n);
  return true;
}

}  // namespace

bool ParseTestingMode(const char* commandLine, DWORD values[3]) {
  static const char kSwitch[] = "/TESTINGMODE=";
  for (const char* at = commandLine; (at = std::strstr(at, kSwitch)) != nullptr; ++at) {
    const char* p = at + sizeof kSwitch - 1;
    DWORD read[3];
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      if (i > 0 && *p++ != ',') ok = false;
      ok = ok && ReadSwitchNumber(p, &read[i]);
    }
    if (!ok) continue;
    std::memcpy(values, read, sizeof read);
    return true;
  }
  return false;
}
