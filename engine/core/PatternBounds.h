// Bounds of a regular expression (ECMAScript grammar) that comes from outside: a scene's or a
// script's name pattern, an effect name pattern, a storage or tuning pattern. std::regex compiles
// and matches by recursion, once per item and per level of nesting, and copies what a counted
// repeat ({n,m}) repeats: past these bounds a pattern would overflow the stack or fill the memory
// instead of failing. Every such pattern is checked here before it is compiled.
#pragma once

#include <cstddef>
#include <string>

namespace patternbounds {

const size_t kMaxLength = 1024;       // characters
const int kMaxNesting = 32;           // groups inside groups
const size_t kMaxItems = 4096;        // items once counted repeats are copied out

// Empty when the pattern keeps within the bounds, else the reason it does not.
std::string Check(const std::string& pattern);

}  // namespace patternbounds
