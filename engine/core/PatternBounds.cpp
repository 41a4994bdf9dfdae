#include "engine/core/PatternBounds.h"

#include <vector>

namespace patternbounds {

namespace {

// Saturating: the sizes only need to be compared with kMaxItems.
size_t Times(size_t a, size_t b) { return b != 0 && a > kMaxItems / b ? kMaxItems + 1 : a * b; }

// Reads the decimal number at i (saturated); false when there is none.
bool ReadCount(const std::string& p, size_t& i, size_t& value) {
  const size_t start = i;
  value = 0;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
    value = value > kMaxItems ? value : value * 10 + size_t(p[i] - '0');
    ++i;
  }
  return i > start;
}

}  // namespace

std::string Check(const std::string& p) {
  if (p.size() > kMaxLength) return "longer than " + std::to_string(kMaxLength) + " characters";
  // Per open group: the items so far and the size of the last item (what a quantifier repeats).
  struct Level {
    size_t items = 0;
    size_t last = 0;
  };
  std::vector<Level> levels(1);
  auto add = [&](size_t size) {
    levels.back().items += size;
    levels.back().last = size;
  };
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
      add(1);
    } else if (c == '[') {
      ++i;
      if (i < p.size() && p[i] == '^') ++i;
      if (i < p.size() && p[i] == ']') ++i;
      while (i < p.size() && p[i] != ']') i += p[i] == '\\' ? 2 : 1;
      ++i;
      add(1);
    } else if (c == '(') {
      if (int(levels.size()) > kMaxNesting) return "nested deeper than " + std::to_string(kMaxNesting) + " groups";
      levels.emplace_back();
      ++i;
      if (i < p.size() && p[i] == '?') i += 2;
    } else if (c == ')') {
      ++i;
      if (levels.size() > 1) {
        const size_t group = levels.back().items + 2;
        levels.pop_back();
        add(group);
      }
    } else if (c == '|') {
      ++i;
      levels.back().items += 1;
      levels.back().last = 0;
    } else if (c == '{') {
      size_t j = i + 1, low = 0, high = 0;
      if (!ReadCount(p, j, low)) {
        ++i;
        add(1);
        continue;
      }
      high = low;
      if (j < p.size() && p[j] == ',') {
        ++j;
        if (!ReadCount(p, j, high)) high = low + 1;
      }
      i = j < p.size() && p[j] == '}' ? j + 1 : j;
      Level& level = levels.back();
      const size_t copies = high > low ? high : low;
      level.items = level.items - level.last + Times(level.last, copies > 0 ? copies : 1);
      level.last = Times(level.last, copies > 0 ? copies : 1);
    } else {
      ++i;
      if (c != '*' && c != '+' && c != '?') add(1);
    }
    if (levels.back().items > kMaxItems) return "more than " + std::to_string(kMaxItems) + " items once repeated";
  }
  return std::string();
}

}  // namespace patternbounds
