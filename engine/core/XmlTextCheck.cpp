#include "engine/core/XmlTextCheck.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {
// Position after the first occurrence of `end` at or after i, or length when there is none.
size_t SkipPast(const char* text, size_t length, size_t i, const char* end) {
  const size_t n = std::strlen(end);
  for (; i + n <= length; ++i)
    if (std::memcmp(text + i, end, n) == 0) return i + n;
  return length;
}

bool StartsWith(const char* text, size_t length, size_t i, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return i + n <= length && std::memcmp(text + i, prefix, n) == 0;
}

bool NestingWithin(const char* text, size_t length, unsigned limit) {
  unsigned depth = 0;
  size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (StartsWith(text, length, i, "<!--")) {
      i = SkipPast(text, length, i + 4, "-->");
    } else if (StartsWith(text, length, i, "<![CDATA[")) {
      i = SkipPast(text, length, i + 9, "]]>");
    } else if (StartsWith(text, length, i, "<?")) {
      i = SkipPast(text, length, i + 2, "?>");
    } else if (StartsWith(text, length, i, "<!")) {
      i = SkipPast(text, length, i + 2, ">");
    } else if (StartsWith(text, length, i, "</")) {
      if (depth) --depth;
      i = SkipPast(text, length, i + 2, ">");
    } else {
      // A start tag: find its end outside quoted attribute values.
      size_t j = i + 1;
      char quote = 0;
      for (; j < length; ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool empty = j < length && j > i + 1 && text[j - 1] == '/';
      if (!empty && ++depth > limit) return false;
      i = j < length ? j + 1 : length;
    }
  }
  return true;
}
}  // namespace

bool IsWellFormedUtf8(const char* text, size_t length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (length - i <= n) return false;  // truncated sequence
    for (size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 2 && code < 0x800) || (n == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

bool IsReadAsUtf8(const char* text, size_t length) {
  if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return true;
  // The first declaration decides, wherever it stands.
  size_t i = 0;
  while (i < length && !StartsWith(text, length, i, "<?xml")) ++i;
  if (i >= length) return false;
  const size_t end = SkipPast(text, length, i, "?>");
  const std::string declaration(text + i, end - i);
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) return true;
  size_t q = declaration.find_first_of("\"'", at);
  if (q == std::string::npos) return true;
  const size_t close = declaration.find(declaration[q], q + 1);
  const std::string value = declaration.substr(q + 1, close == std::string::npos ? std::string::npos : close - q - 1);
  return value.empty() || strcasecmp(value.c_str(), "UTF-8") == 0 || strcasecmp(value.c_str(), "UTF8") == 0;
}

bool CheckXmlText(const char* text, size_t length, std::string& error) {
  if (!NestingWithin(text, length, kMaxXmlNesting)) {
    error = "nested deeper than 256 elements";
    return false;
  }
  if (IsReadAsUtf8(text, length) && !IsWellFormedUtf8(text, length)) {
    error = "not well-formed UTF-8";
    return false;
  }
  return true;
}
