// The settings tree: paths, typed entries and the registry text form.
//
//   value text      "<kind>: <value>" printed and parsed without the process locale
//   Node paths      Get, GetOr, Has, DeleteChildren
//   registry        SaveToRegistry, LoadFromRegistry, LoadFromRegistryChecked
#include "engine/core/Settings.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// ---- value text ---------------------------------------------------------------------------------------
// The text is a contract between the two programs, so it must not follow the process locale: "%f" and
// "%i" of the "C" locale, through the locale-free std::to_chars / std::from_chars.

const size_t kRegistryBufferSize = 2048;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipSpace(const char* s) {
  while (IsCSpace(*s)) ++s;
  return s;
}

std::string FormatValueText(const NodeValue& value) {
  std::string text = std::to_string(unsigned(value.m_iKind)) + ": ";
  if (value.m_iKind == NodeValue::kFloat) {
    // "%f": the float widened to double, six decimals.
    char digits[400];
    auto result = std::to_chars(digits, digits + sizeof digits, double(value.m_fValue), std::chars_format::fixed, 6);
    text.append(digits, result.ptr);
  } else if (value.m_iKind == NodeValue::kInt) {
    text += std::to_string(value.m_iValue);
  } else {
    text += value.m_sValue.c_str();  // "%s" ends at the first zero
  }
  return text;
}

// "%f": leading blanks, a sign, then a decimal or "0x" hexadecimal number, "inf" or "nan". False when no
// number starts there.
bool ParseFloat(const char* s, float& value) {
  s = SkipSpace(s);
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  std::from_chars_result result{s, std::errc::invalid_argument};
  float parsed = 0.0f;
  const char* end = s + strlen(s);
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) result = std::from_chars(s + 2, end, parsed, std::chars_format::hex);
  if (result.ec != std::errc()) result = std::from_chars(s, end, parsed, std::chars_format::general);
  if (result.ec != std::errc()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "%i": leading blanks, a sign, then decimal, "0x" hexadecimal or "0" octal. Overlong numbers wrap to
// 32 bits. Null when no digit starts there, else the end of the digits; `fits` tells whether the number
// is within the int range without wrapping.
const char* ScanInt(const char* s, int& value, bool& fits) {
  s = SkipSpace(s);
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2]) < 16) {
    base = 16;
    s += 2;
  } else if (s[0] == '0') {
    base = 8;
  }
  if (DigitValue(*s) >= base) return nullptr;
  uint64_t exact = 0;
  uint32_t number = 0;
  for (; DigitValue(*s) < base; ++s) {
    number = number * uint32_t(base) + uint32_t(DigitValue(*s));
    if (exact <= 0xFFFFFFFFu) exact = exact * uint64_t(base) + uint64_t(DigitValue(*s));
  }
  fits = exact <= (negative ? 0x80000000u : 0x7FFFFFFFu);
  value = int32_t(negative ? 0u - number : number);
  return s;
}

bool ParseInt(const char* s, int& value) {
  bool fits = false;
  return ScanInt(s, value, fits) != nullptr;
}

// Splits a value's text the way "%u: %[^\t]" does: the caller has checked the "1: ", "2: " or "3: "
// prefix; blanks after the colon are skipped and the text runs to the first tab. A text that does not
// parse gives 0 or "" rather than whatever an earlier value left behind.
// The part of a value's text after its kind that the parse reads.
std::string ValueBody(const char* data) {
  const char* start = SkipSpace(data + 2);
  return std::string(start, strcspn(start, "\t"));
}

NodeValue ParseValueText(const char* data) {
  int kind = data[0] - '0';
  std::string text = ValueBody(data);
  if (kind == NodeValue::kString) return NodeValue(text);
  if (kind == NodeValue::kFloat) {
    float number = 0.0f;
    if (!ParseFloat(text.c_str(), number)) number = 0.0f;
    return NodeValue(number);
  }
  int number = 0;
  if (!ParseInt(text.c_str(), number)) number = 0;
  return NodeValue(number);
}

bool HasValuePrefix(const BYTE* data, DWORD size) {
  return size >= 3 && data[0] >= '1' && data[0] <= '3' && data[1] == ':' && data[2] == ' ';
}

// The body is one number of the int range and nothing else.
bool IsWellFormedInt(const std::string& body, int& value) {
  bool fits = false;
  const char* end = ScanInt(body.c_str(), value, fits);
  return end && !*end && fits;
}

bool IsWellFormedFloat(const std::string& body) {
  float number = 0.0f;
  return ParseFloat(body.c_str(), number);
}

// A stored value as the checked load's line shows it: a text up to its first zero, a DWORD as its number.
std::string StoredText(DWORD type, const BYTE* data, DWORD size) {
  if (type == REG_DWORD && size == 4) {
    DWORD number = 0;
    memcpy(&number, data, 4);
    return std::to_string(number);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, text.find('\0'));
}

// Whether the checked load takes a value: false once it has logged why not.
bool CheckStoredValue(const Node& node, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  const bool prefixed = HasValuePrefix(data, size) && (type == REG_SZ || type == REG_EXPAND_SZ);
  std::string text = StoredText(type, data, size);
  if (node.Has(name, NodeValue::kInt)) {
    int number = 0;
    if (prefixed && data[0] == '2' && IsWellFormedInt(ValueBody(text.c_str()), number)) return true;
    int current = const_cast<Node&>(node).Get(name).GetInt();
    LogMessage("Settings: \"%s\" holds \"%s\", not an integer: %i used\n", name.c_str(), text.c_str(), current);
    return false;
  }
  if (!prefixed) return true;  // the load skips it anyway
  int number = 0;
  if (data[0] == '2' && !IsWellFormedInt(ValueBody(text.c_str()), number)) {
    LogMessage("Settings: \"%s\" holds \"%s\", not an integer: skipped\n", name.c_str(), text.c_str());
    return false;
  }
  if (data[0] == '1' && !IsWellFormedFloat(ValueBody(text.c_str()))) {
    LogMessage("Settings: \"%s\" holds \"%s\", not a number: skipped\n", name.c_str(), text.c_str());
    return false;
  }
  return true;
}

void SplitPath(const std::string& path, std::string& head, std::string& tail) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) {
    head = path;
    tail.clear();
  } else {
    head = path.substr(0, slash);
    tail = path.substr(slash + 1);
  }
}

// Frees a subtree entry's tree before the entry takes another value.
void ReleaseSubtree(NodeValue& entry) {
  if (entry.m_iKind == NodeValue::kSubtree && entry.m_pSubtree) {
    entry.m_pSubtree->DeleteChildren();
    delete entry.m_pSubtree;
    entry.m_pSubtree = nullptr;
  }
}

}  // namespace

void DestroySettingValue(NodeValue& value) { std::string().swap(value.m_sValue); }

// ---- Node paths ---------------------------------------------------------------------------------------

Node::Node() : m_b64View(IsWow64()) {}

NodeValue& Node::Get(const std::string& path) {
  std::string head, tail;
  SplitPath(path, head, tail);
  auto found = m_Entries.find(head);
  if (found != m_Entries.end()) {
    if (tail.empty()) return found->second;
    if (found->second.m_iKind != NodeValue::kSubtree || !found->second.m_pSubtree) throw KeyNotFound();
    return found->second.m_pSubtree->Get(tail);
  }
  if (tail.empty()) return m_Entries[head] = NodeValue();
  Node* subtree = new Node();
  m_Entries[head] = NodeValue(subtree);
  return subtree->Get(tail);
}

NodeValue& Node::GetOr(const std::string& path, const std::string& fallback) {
  NodeValue& entry = Get(path);
  if (entry.m_iKind == NodeValue::kUnset) return Get(fallback);
  return entry;
}

bool Node::Has(const std::string& path, int kind) const {
  std::string head, tail;
  SplitPath(path, head, tail);
  auto found = m_Entries.find(head);
  if (found == m_Entries.end()) return false;
  if (tail.empty()) return found->second.m_iKind == kind;
  if (found->second.m_iKind != NodeValue::kSubtree || !found->second.m_pSubtree) return false;
  return found->second.m_pSubtree->Has(tail, kind);
}

void Node::DeleteChildren() {
  for (auto& entry : m_Entries) {
    ReleaseSubtree(entry.second);
    DestroySettingValue(entry.second);
  }
  m_Entries.clear();
}

// ---- registry -----------------------------------------------------------------------------------------

bool Node::SaveToRegistry(HKEY parent, const std::string& subkey) const {
  HKEY key = nullptr;
  char emptyClass[1] = "";
  REGSAM view = m_b64View ? KEY_WOW64_64KEY : 0;
  if (RegCreateKeyExA(parent, subkey.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool saved = true;
  for (const auto& entry : m_Entries) {
    const NodeValue& value = entry.second;
    if (value.m_iKind == NodeValue::kSubtree) {
      if (value.m_pSubtree && !value.m_pSubtree->SaveToRegistry(key, entry.first)) {
        saved = false;
        break;
      }
    } else if (value.m_iKind == NodeValue::kFloat || value.m_iKind == NodeValue::kInt ||
               (value.m_iKind == NodeValue::kString && !value.m_sValue.empty())) {
      // No terminating zero is stored.
      std::string text = FormatValueText(value);
      if (RegSetValueExA(key, entry.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         DWORD(text.size())) != ERROR_SUCCESS) {
        saved = false;
        break;
      }
    }
    // An empty string and an unset entry write nothing: what the registry holds stays.
  }
  if (saved) RegFlushKey(key);
  RegCloseKey(key);
  return saved;
}

// Reads each key's subkeys before its own values (a value named "a/b" then lands in the subtree "a"
// as read). The tree is walked with a list of pending work, not by recursion: the registry's depth
// is the user's to choose and must not exhaust the stack.
bool Node::LoadFromRegistry(HKEY parent, const std::string& subkey) { return Load(parent, subkey, false); }

bool Node::LoadFromRegistryChecked(HKEY parent, const std::string& subkey) { return Load(parent, subkey, true); }

bool Node::Load(HKEY parent, const std::string& subkey, bool checked) {
  struct Work {
    Node* node;
    HKEY parent;          // open: the key to open `name` below
    std::string name;
    HKEY key = nullptr;   // values: the key opened, closed once its values are read
    DWORD valueCount = 0;
  };
  std::vector<Work> pending;
  pending.push_back({this, parent, subkey});
  std::vector<HKEY> open;  // every key still to be closed, in opening order
  bool loaded = true;
  char name[kRegistryBufferSize];
  while (loaded && !pending.empty()) {
    Work work = std::move(pending.back());
    pending.pop_back();
    Node* node = work.node;
    if (!work.key) {
      // Open the key, queue its values, then its subkeys (the first one on top).
      HKEY key = nullptr;
      REGSAM view = node->m_b64View ? KEY_WOW64_64KEY : 0;
      DWORD valueCount = 0;
      if (RegOpenKeyExA(work.parent, work.name.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        loaded = false;
        break;
      }
      open.push_back(key);
      if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS) {
        loaded = false;
        break;
      }
      pending.push_back({node, nullptr, std::string(), key, valueCount});
      const size_t firstChild = pending.size();
      // Subkeys until the enumeration fails.
      for (DWORD index = 0; RegEnumKeyA(key, index, name, DWORD(sizeof name)) == ERROR_SUCCESS; ++index) {
        std::string childName(name);
        Node* subtree = nullptr;
        if (node->Has(childName, NodeValue::kSubtree)) {
          subtree = node->Get(childName).m_pSubtree;
        } else {
          NodeValue& entry = node->m_Entries[childName];
          ReleaseSubtree(entry);
          subtree = new Node();
          entry = NodeValue(subtree);
        }
        pending.push_back({subtree, key, childName});
      }
      std::reverse(pending.begin() + std::ptrdiff_t(firstChild), pending.end());
      continue;
    }

    // Then the values; anything not in the "<kind>: " form, or too big for the buffers, is skipped.
    for (DWORD index = 0; index < work.valueCount; ++index) {
      DWORD nameSize = DWORD(sizeof name);
      BYTE data[kRegistryBufferSize];
      DWORD dataSize = DWORD(sizeof data);
      DWORD type = REG_NONE;
      if (RegEnumValueA(work.key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) continue;
      if (checked && !CheckStoredValue(*node, std::string(name, nameSize), type, data, dataSize)) continue;
      if (!HasValuePrefix(data, dataSize)) continue;
      // The stored text has no terminating zero: parse a terminated copy of exactly its bytes.
      std::string text(reinterpret_cast<const char*>(data), dataSize);
      NodeValue value = ParseValueText(text.c_str());
      try {
        // Through Get, so a name holding "/" lands at the nested path it spells.
        NodeValue& entry = node->Get(std::string(name, nameSize));
        ReleaseSubtree(entry);
        entry = value;
      } catch (const KeyNotFound&) {
        // The path runs through a value: there is no entry to set.
      }
    }
    RegCloseKey(work.key);
    open.erase(std::find(open.begin(), open.end(), work.key));
  }
  for (HKEY key : open) RegCloseKey(key);
  return loaded;
}
