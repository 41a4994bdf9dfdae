// The bytes of a file, and of a kept fuzz finding by its name (empty when missing).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace fuzzcase {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef LUMIVALE_FUZZ_CASES
inline std::string Read(const std::string& name) { return ReadFile(std::string(LUMIVALE_FUZZ_CASES) + "/" + name); }
#endif

}  // namespace fuzzcase
