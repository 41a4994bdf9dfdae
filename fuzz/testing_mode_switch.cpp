// The player's command line: the testing-mode switch read from any text, as the constructor reads it.
#include "player/TestingModeSwitch.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // a command line ends at its first NUL
  DWORD values[3] = {};
  ParseTestingMode(line.c_str(), values);
  return 0;
}
