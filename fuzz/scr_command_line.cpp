// The screensaver command line, as the system hands it to the settings program.
#include "settings/SettingsProgram.h"

#include <cstddef>
#include <cstdint>
#include <string>

WORD GetTranslationResourceId() { return 11; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const ScrCommand command = ParseScrCommandLine(line.c_str());
  if (command.mode < kScrSettings || command.mode > kScrPassword) __builtin_trap();
  if ((command.mode == kScrRun || command.mode == kScrNothing) && command.number != 0) __builtin_trap();
  return 0;
}
