// The settings tree: paths, typed reads and the registry text form shared by the two programs.
#include <gtest/gtest.h>

#include "engine/core/Settings.h"

#include "support/log_mark.h"

#include <functional>

#include <pthread.h>

namespace {

const char* kRoot = "Software\\Quenvardis\\SettingsTest";

// A tree that frees its subtrees when the test ends.
struct Tree : Node {
  ~Tree() { DeleteChildren(); }
};

HKEY CreateKey(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetRaw(const std::string& path, const std::string& name, const std::string& data, DWORD type = REG_SZ) {
  HKEY key = CreateKey(path);
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The value's bytes exactly as stored, or "<missing>".
std::string GetRaw(const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  DWORD type = 0, size = 0;
  std::string data = "<missing>";
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    data.assign(size, '\0');
    if (size) RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
  }
  RegCloseKey(key);
  return data;
}

// Two trees hold the same entries, kinds and values, level by level.
void ExpectSameTree(const Node& a, const Node& b, const std::string& where = "") {
  ASSERT_EQ(a.GetEntries().size(), b.GetEntries().size()) << where;
  auto other = b.GetEntries().begin();
  for (const auto& entry : a.GetEntries()) {
    ASSERT_EQ(entry.first, other->first) << where;
    const NodeValue& x = entry.second;
    const NodeValue& y = other->second;
    ASSERT_EQ(x.GetKind(), y.GetKind()) << where << entry.first;
    EXPECT_EQ(x.GetInt(), y.GetInt()) << where << entry.first;
    EXPECT_EQ(x.GetFloat(), y.GetFloat()) << where << entry.first;
    EXPECT_EQ(x.GetString(), y.GetString()) << where << entry.first;
    if (x.GetKind() == NodeValue::kSubtree) ExpectSameTree(*x.GetSubtree(), *y.GetSubtree(), where + entry.first + "/");
    ++other;
  }
}

}  // namespace

TEST(NodeValue, KindsAndNeutralReads) {
  EXPECT_EQ(NodeValue(0.5).GetKind(), NodeValue::kFloat);
  EXPECT_EQ(NodeValue(0.5f).GetFloat(), 0.5f);
  EXPECT_EQ(NodeValue(7).GetKind(), NodeValue::kInt);
  EXPECT_EQ(NodeValue("text").GetKind(), NodeValue::kString);
  EXPECT_EQ(NodeValue().GetKind(), NodeValue::kUnset);

  NodeValue number = NodeValue::FromInt(3);
  EXPECT_EQ(number.GetKind(), NodeValue::kInt);
  EXPECT_TRUE(number.GetBool());
  EXPECT_EQ(number.GetFloat(), 0.0f);
  EXPECT_EQ(number.GetString(), "");
  EXPECT_EQ(number.GetSubtree(), nullptr);
  EXPECT_EQ(NodeValue(2.5).GetInt(), 0);
  EXPECT_FALSE(NodeValue(1.0).GetBool());
  EXPECT_EQ(NodeValue("5").GetInt(), 0);
}

TEST(Node, GetCreatesEveryLevelAndThrowsThroughAValue) {
  Tree tree;
  NodeValue& leaf = tree.Get("a/b");
  EXPECT_EQ(leaf.GetKind(), NodeValue::kUnset);
  EXPECT_TRUE(tree.Has("a", NodeValue::kSubtree));
  EXPECT_TRUE(tree.Has("a/b", NodeValue::kUnset));
  leaf = NodeValue(4);
  EXPECT_EQ(&tree.Get("a/b"), &leaf);  // an existing entry comes back unchanged
  EXPECT_EQ(tree.Get("a/b").GetInt(), 4);

  tree.Get("n") = NodeValue::FromInt(1);
  EXPECT_THROW(tree.Get("n/x"), Node::KeyNotFound);
  for (int kind = NodeValue::kSubtree; kind <= NodeValue::kUnset; ++kind) EXPECT_FALSE(tree.Has("n/x", kind));
  EXPECT_FALSE(tree.Has("missing/x", NodeValue::kUnset));
  EXPECT_FALSE(tree.Has("missing", NodeValue::kUnset));  // Has creates nothing
  EXPECT_FALSE(tree.Has("a/b", NodeValue::kFloat));
}

TEST(Node, GetOrFallsBackOnlyForUnsetEntries) {
  Tree tree;
  tree.Get("Default/Volume") = NodeValue(80);
  EXPECT_EQ(tree.GetOr("Volume", "Default/Volume").GetInt(), 80);
  EXPECT_TRUE(tree.Has("Volume", NodeValue::kUnset));
  tree.Get("Volume") = NodeValue(20);
  EXPECT_EQ(tree.GetOr("Volume", "Default/Volume").GetInt(), 20);
}

TEST(Node, SaveWritesKindPrefixedTextsWithoutZero) {
  Tree tree;
  tree.Get("Volume") = NodeValue(50);
  tree.Get("Audio/Gain") = NodeValue(0.25f);
  tree.Get("Name") = NodeValue("Lumi");
  tree.Get("Unset");
  ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, kRoot));

  EXPECT_EQ(GetRaw(kRoot, "Volume"), "2: 50");
  EXPECT_EQ(GetRaw(kRoot, "Volume").size(), 5u);
  EXPECT_EQ(GetRaw(std::string(kRoot) + "\\Audio", "Gain"), "1: 0.250000");
  EXPECT_EQ(GetRaw(std::string(kRoot) + "\\Audio", "Gain").size(), 11u);
  EXPECT_EQ(GetRaw(kRoot, "Name"), "3: Lumi");
  EXPECT_EQ(GetRaw(kRoot, "Unset"), "<missing>");
}

TEST(Node, EmptyStringIsNotSavedSoTheOldTextComesBack) {
  Tree tree;
  tree.Get("Name") = NodeValue("old");
  ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, kRoot));
  tree.Get("Name") = NodeValue("");
  ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, kRoot));
  Tree loaded;
  ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_CURRENT_USER, kRoot));
  EXPECT_EQ(loaded.Get("Name").GetString(), "old");
}

TEST(Node, LoadReadsOnlyTheKindPrefixedForms) {
  const std::string key = std::string(kRoot) + "\\Load";
  struct Case {
    const char* name;
    std::string data;
    int kind;  // -1: no entry
    int intValue;
    float floatValue;
    std::string stringValue;
  } cases[] = {
      {"hex", "2: 0x10", NodeValue::kInt, 16, 0, ""},
      {"octal", "2: 010", NodeValue::kInt, 8, 0, ""},
      {"negative", "2: -7", NodeValue::kInt, -7, 0, ""},
      {"float", "1: 0.500000", NodeValue::kFloat, 0, 0.5f, ""},
      {"float exponent", "1: -2.5e2", NodeValue::kFloat, 0, -250.0f, ""},
      {"tab ends text", "3: a\tb", NodeValue::kString, 0, 0, "a"},
      {"blanks skipped", "3:   \t lead", NodeValue::kString, 0, 0, "lead"},
      {"zero ends text", std::string("3: ab\0cd", 8), NodeValue::kString, 0, 0, "ab"},
      {"kind 4", "4: 1", -1, 0, 0, ""},
      {"no blank", "1:2", -1, 0, 0, ""},
      {"kind 0", "0: 1", -1, 0, 0, ""},
      {"plain", "hello", -1, 0, 0, ""},
      // Unparsable texts give the neutral value, never what an earlier value left behind.
      {"bad int", "2: x", NodeValue::kInt, 0, 0, ""},
      {"bad float", "1: abc", NodeValue::kFloat, 0, 0.0f, ""},
      {"empty string", "3: ", NodeValue::kString, 0, 0, ""},
      {"empty int", "2: ", NodeValue::kInt, 0, 0, ""},
      {"longest string", "3: " + std::string(2045, 's'), NodeValue::kString, 0, 0, std::string(2045, 's')},
      {"too long string", "3: " + std::string(2046, 's'), -1, 0, 0, ""},
  };
  for (const Case& c : cases) SetRaw(key, c.name, c.data);
  SetRaw(key, "binary type", "2: 12", REG_BINARY);  // the registry type plays no part
  SetRaw(key, std::string(2048, 'n'), "2: 1");      // a name that does not fit its buffer

  Tree tree;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, key));
  for (const Case& c : cases) {
    if (c.kind < 0) {
      EXPECT_FALSE(tree.Has(c.name, NodeValue::kUnset) || tree.Has(c.name, NodeValue::kInt) ||
                   tree.Has(c.name, NodeValue::kFloat) || tree.Has(c.name, NodeValue::kString))
          << c.name;
      continue;
    }
    const NodeValue& value = tree.Get(c.name);
    EXPECT_EQ(value.GetKind(), c.kind) << c.name;
    EXPECT_EQ(value.GetInt(), c.intValue) << c.name;
    EXPECT_EQ(value.GetFloat(), c.floatValue) << c.name;
    EXPECT_EQ(value.GetString(), c.stringValue) << c.name;
  }
  EXPECT_EQ(tree.Get("binary type").GetInt(), 12);
  size_t accepted = 1;  // the binary value
  for (const Case& c : cases) accepted += c.kind >= 0;
  EXPECT_EQ(tree.GetEntries().size(), accepted);
}

TEST(Node, CheckedLoadKeepsAnIntEntryAgainstAValueThatIsNoInt) {
  const std::string key = std::string(kRoot) + "\\Checked";
  struct Case {
    const char* name;
    std::string data;
    DWORD type;
    bool taken;      // the entry takes the stored value
    int intValue;    // the entry's int afterwards
    const char* shown;  // the text the line quotes
  } cases[] = {
      {"other kind", "3: 50", REG_SZ, false, 7, "3: 50"},
      {"letters", "2: abc", REG_SZ, false, 7, "2: abc"},
      {"beyond int", "2: 99999999999", REG_SZ, false, 7, "2: 99999999999"},
      {"no blank", "2:", REG_SZ, false, 7, "2:"},
      {"float", "1: 0.5", REG_SZ, false, 7, "1: 0.5"},
      {"trailing text", "2: 50x", REG_SZ, false, 7, "2: 50x"},
      {"dword", std::string("\x32\0\0\0", 4), REG_DWORD, false, 7, "50"},
      {"good", "2: 50", REG_SZ, true, 50, nullptr},
      {"lowest", "2: -2147483648", REG_SZ, true, -2147483647 - 1, nullptr},
      {"hex", "2: 0x10", REG_SZ, true, 16, nullptr},
  };
  for (const Case& c : cases) SetRaw(key, c.name, c.data, c.type);
  SetRaw(key, "new bad int", "2: x");     // no entry before: not taken either
  SetRaw(key, "new bad float", "1: y");
  SetRaw(key, "new text", "3: 50");       // what is not an int entry loads as before
  SetRaw(key, "new int", "2: 5");

  Tree tree;
  for (const Case& c : cases) tree.Get(c.name) = NodeValue(7);
  testlog::LogMark mark;
  ASSERT_TRUE(tree.LoadFromRegistryChecked(HKEY_CURRENT_USER, key));
  const std::string log = mark.Since();
  for (const Case& c : cases) {
    EXPECT_EQ(tree.Get(c.name).GetKind(), NodeValue::kInt) << c.name;
    EXPECT_EQ(tree.Get(c.name).GetInt(), c.intValue) << c.name;
    const std::string line = std::string("Settings: \"") + c.name + "\" holds \"" + (c.shown ? c.shown : "");
    EXPECT_EQ(testlog::CountOf(log, line + "\", not an integer: 7 used\n"), c.taken ? 0 : 1) << c.name << log;
  }
  EXPECT_FALSE(tree.Has("new bad int", NodeValue::kInt));
  EXPECT_FALSE(tree.Has("new bad float", NodeValue::kFloat));
  EXPECT_EQ(testlog::CountOf(log, "Settings: \"new bad int\" holds \"2: x\""), 1) << log;
  EXPECT_EQ(testlog::CountOf(log, "Settings: \"new bad float\" holds \"1: y\""), 1) << log;
  EXPECT_EQ(tree.Get("new text").GetString(), "50");
  EXPECT_EQ(tree.Get("new int").GetInt(), 5);
  EXPECT_EQ(testlog::CountOf(log, "Settings: "), 9) << log;

  // The plain load keeps its reading: the other kind replaces the entry.
  Tree plain;
  plain.Get("other kind") = NodeValue(7);
  ASSERT_TRUE(plain.LoadFromRegistry(HKEY_CURRENT_USER, key));
  EXPECT_EQ(plain.Get("other kind").GetKind(), NodeValue::kString);
}

TEST(Node, LoadNestsSlashNamesAndLetsAValueBeatASubkey) {
  const std::string key = std::string(kRoot) + "\\Merge";
  SetRaw(key + "\\Both", "Inner", "2: 1");
  SetRaw(key, "Both", "2: 3");
  SetRaw(key, "Video/Width", "2: 640");
  SetRaw(key, "Volume", "2: 50");
  SetRaw(key, "Keep/x", "2: 9");  // runs through the int entry "Keep": skipped, no throw

  Tree tree;
  tree.Get("Keep") = NodeValue(1);
  tree.Get("Volume") = NodeValue(9);
  tree.Get("Both/Old") = NodeValue(2);  // a subtree the registry's value replaces
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, key));

  EXPECT_EQ(tree.Get("Both").GetKind(), NodeValue::kInt);
  EXPECT_EQ(tree.Get("Both").GetInt(), 3);
  EXPECT_EQ(tree.Get("Video/Width").GetInt(), 640);
  EXPECT_EQ(tree.Get("Volume").GetInt(), 50);
  EXPECT_EQ(tree.Get("Keep").GetInt(), 1);  // entries the registry does not mention stay
}

TEST(Node, LoadOfAMissingKeyFailsAndKeepsTheTree) {
  Tree tree;
  tree.Get("Volume") = NodeValue(9);
  EXPECT_FALSE(tree.LoadFromRegistry(HKEY_CURRENT_USER, "Software\\Quenvardis\\NoSuchSettings"));
  EXPECT_EQ(tree.Get("Volume").GetInt(), 9);
}

TEST(Node, SaveThenLoadGivesTheSameTree) {
  Tree saved;
  saved.Get("Volume") = NodeValue(50);
  saved.Get("Negative") = NodeValue(-2147483647 - 1);
  saved.Get("Audio/Gain") = NodeValue(0.25f);
  saved.Get("Audio/Music/Path") = NodeValue("C:\\Music\\track.ogg");
  saved.Get("Audio/Music/Big") = NodeValue(123456.5f);
  saved.Get("Video/Monitors/0") = NodeValue(1);
  saved.Get("Z last") = NodeValue("text with blanks");
  saved.Get("aaa") = NodeValue(1);
  saved.Get("\xC4pfel") = NodeValue(2);  // a high byte sorts after every ASCII name
  ASSERT_TRUE(saved.SaveToRegistry(HKEY_CURRENT_USER, std::string(kRoot) + "\\Round"));

  Tree loaded;
  ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_CURRENT_USER, std::string(kRoot) + "\\Round"));
  ExpectSameTree(saved, loaded);
  EXPECT_EQ(loaded.GetEntries().rbegin()->first, "\xC4pfel");
}

TEST(Node, TheDeepestKeyTheRegistryAllowsLoadsOnASmallStack) {
  // Software\Quenvardis\SettingsTest\Deep and 508 levels below: 512, as deep as Windows nests.
  const std::string key = std::string(kRoot) + "\\Deep";
  std::string deepest = key;
  for (int level = 0; level < 508; ++level) deepest += "\\L";
  SetRaw(deepest, "Leaf", "2: 7");
  HKEY below = nullptr;
  HKEY deep = CreateKey(deepest);
  EXPECT_NE(RegCreateKeyExA(deep, "L", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(deep);

  // The reader's stack use must not grow with the depth: 256 KB is far less than one buffer per level.
  struct Run {
    std::string key;
    Tree tree;
    bool loaded = false;
  } run;
  run.key = key;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* data) -> void* {
              Run* r = static_cast<Run*>(data);
              r->loaded = r->tree.LoadFromRegistry(HKEY_CURRENT_USER, r->key);
              return nullptr;
            }, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(run.loaded);
  Node* node = &run.tree;
  for (int level = 0; level < 508 && node; ++level) node = node->Get("L").GetSubtree();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Get("Leaf").GetInt(), 7);
}
