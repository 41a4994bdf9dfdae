// The tuning text loader: a whole text as the embedded defaults are read, lines in every mode.
#include "engine/tuning/TuningControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TuningControl control;
  control.LoadDefaultsFromBytes(reinterpret_cast<const char*>(data), size);
  return 0;
}
