// The machine description JSON of the Direct3D layer.
#include "platform/d3d9/machine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3d9::Machine machine;
  std::string error;
  d3d9::ParseMachineJson(std::string(reinterpret_cast<const char*>(data), size), &machine, &error);
  return 0;
}
