// The typed settings tree kept in the registry under "Software\Quenvardis\Lumivale 3D Screensaver".
//
//   NodeValue            one entry: subtree (0), float (1), int (2), string (3) or unset (4)
//   Node                 one level: entries by name, "/" separated paths, registry load and save
//   Node::KeyNotFound    thrown by Get when a path runs through an entry that is not a subtree
//   DestroySettingValue  releases an entry's string
//
// Registry form of a leaf: a REG_SZ value named like the entry holding "<kind>: <value>" without a
// terminating zero ("1: 0.500000", "2: 50", "3: text"); a subtree is a subkey. Both programs read and
// write this text, so numbers are printed and parsed in the "C" locale's form whatever the process
// locale is (the settings program's toolkit sets one).
#pragma once

#include <windows.h>

#include <map>
#include <string>

class Node;

class NodeValue {
public:
  enum { kSubtree = 0, kFloat = 1, kInt = 2, kString = 3, kUnset = 4 };

  NodeValue() = default;  // unset
  explicit NodeValue(Node* subtree) : m_pSubtree(subtree), m_iKind(kSubtree) {}
  NodeValue(float value) : m_fValue(value), m_iKind(kFloat) {}
  NodeValue(double value) : m_fValue(float(value)), m_iKind(kFloat) {}  // so NodeValue(0.5) is a float
  NodeValue(int value) : m_iValue(value), m_iKind(kInt) {}
  NodeValue(const std::string& value) : m_sValue(value), m_iKind(kString) {}
  NodeValue(const char* value) : m_sValue(value ? value : ""), m_iKind(kString) {}

  static NodeValue FromInt(int value) { return NodeValue(value); }

  // Typed reads never fail: the wrong kind gives 0, false, "" or null.
  int GetKind() const { return m_iKind; }
  int GetInt() const { return m_iKind == kInt ? m_iValue : 0; }
  bool GetBool() const { return m_iKind == kInt && m_iValue != 0; }
  float GetFloat() const { return m_iKind == kFloat ? m_fValue : 0.0f; }
  std::string GetString() const { return m_iKind == kString ? m_sValue : std::string(); }
  Node* GetSubtree() const { return m_iKind == kSubtree ? m_pSubtree : nullptr; }

  Node* m_pSubtree = nullptr;  // owned by the entry's tree when the kind is 0
  float m_fValue = 0.0f;
  int m_iValue = 0;
  std::string m_sValue;
  int m_iKind = kUnset;
};

void DestroySettingValue(NodeValue& value);

class Node {
public:
  struct KeyNotFound {};

  Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The entry at a "/" separated path; missing levels are created, the last one unset.
  NodeValue& Get(const std::string& path);
  // Get(path), or Get(fallback) when the first is unset; both paths exist afterwards.
  NodeValue& GetOr(const std::string& path, const std::string& fallback);
  // Every level exists and the last entry has `kind`; creates nothing.
  bool Has(const std::string& path, int kind) const;
  // Deletes every subtree recursively, then the entries. The owner of a root calls it.
  void DeleteChildren();

  // Adds and overwrites; values the tree no longer holds stay in the registry.
  bool SaveToRegistry(HKEY parent, const std::string& subkey) const;
  // Merges the key's subkeys and values into this tree.
  bool LoadFromRegistry(HKEY parent, const std::string& subkey);
  // LoadFromRegistry, but a value that would lose what an int entry holds is refused with one log line
  // and the entry keeps its value: one named like an int entry that is no well-formed "2: <int>" (another
  // kind or type, trailing text, beyond the int range), and a "2: " or "1: " text without its number.
  // A stored int that reads as 0 would otherwise replace the program's default unnoticed.
  bool LoadFromRegistryChecked(HKEY parent, const std::string& subkey);

  const std::map<std::string, NodeValue>& GetEntries() const { return m_Entries; }

private:
  bool Load(HKEY parent, const std::string& subkey, bool checked);

  std::map<std::string, NodeValue> m_Entries;  // std::string's order: bytes as unsigned chars
  bool m_b64View;                              // use KEY_WOW64_64KEY (32-bit process on 64-bit Windows)
};
