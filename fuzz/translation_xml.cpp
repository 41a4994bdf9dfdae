// The translation table's XML, read from a file as the programs read it, then used.
#include "engine/core/Translation.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

WORD GetTranslationResourceId() { return 111; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumivale-fuzz-translation-" + std::to_string(getpid()) + ".xml";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CTranslationTable table;
  table.Load(path, 0);
  std::string out;
  table.Translate("OK", out);
  table.SetLanguage("ru");
  table.SetTextBlock("Player");
  table.Translate("Settings", out);
  table.GetCodepage();
  return 0;
}
