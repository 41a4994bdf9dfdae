// Access to parameters by name, link handlers and regex groups.
//
//   lookup       splitting names, HasParameter, FindOrCreateLeaf, Get
//   links        registration and the four walks that call handlers (ValueChanged, CallLinks, Update)
//   groups       AddRegexGroup, GroupNameOf (sed-format replacement), RemoveParameterLinks,
//                CountParameterLinks
//
// Handlers may run arbitrary code, Lua included: they may create parameters and links while a walk is
// running, and they may throw. The tables are node-based multimaps, so an insertion never disturbs a
// walk; a walk leaves out entries added after it started, so it always ends; and nothing is left half
// done when an exception passes through.
#include "engine/tuning/TuningControl.h"

#include "engine/core/Log.h"

#include <regex>
#include <set>

struct TuningControl::CRegexGroup {
  std::regex m_expression;
  std::string m_replacement;
};

namespace {

// The sed replacement format: "&" whole match, "\d" group d (nothing when the expression has no such
// group), "\x" the character x, a lone "\" at the end dropped. Written by hand because the library's
// sed format keeps a trailing backslash.
std::string FormatSed(const std::smatch& match, const std::string& replacement) {
  std::string result;
  for (size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c == '&') {
      result += match[0].str();
    } else if (c == '\\') {
      if (i + 1 >= replacement.size()) break;
      char next = replacement[++i];
      if (next >= '0' && next <= '9') {
        size_t group = size_t(next - '0');
        if (group < match.size()) result += match[group].str();
      } else {
        result += next;
      }
    } else {
      result += c;
    }
  }
  return result;
}

bool CompilePattern(const std::string& pattern, std::regex& expression) {
  try {
    expression.assign(pattern, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error& error) {
    LogMessage("Error: bad regular expression \"%s\" for tuning parameters: %s\n", pattern.c_str(), error.what());
    return false;
  }
}

inline void Call(const TuningControl::Handler1& h, const float* v) { h(v[0]); }
inline void Call(const TuningControl::Handler2& h, const float* v) { h(v[0], v[1]); }
inline void Call(const TuningControl::Handler3& h, const float* v) { h(v[0], v[1], v[2]); }
inline void Call(const TuningControl::Handler4& h, const float* v) { h(v[0], v[1], v[2], v[3]); }

}  // namespace

TuningControl::TuningControl() : m_loader(&m_root) {
  m_access.m_root = &m_root;
  m_filter.m_root = &m_root;
  m_root.m_root = true;
}

TuningControl::~TuningControl() = default;

// ---- lookup -------------------------------------------------------------------------------------

const std::vector<std::string>& TuningControl::SplitName(const std::string& name) {
  std::vector<std::string>& parts = m_access.m_parts;
  parts.clear();
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool TuningControl::HasParameter(const std::string& name) {
  return FindLeafByPath(m_root, SplitName(name)) != nullptr;
}

TuningControl::CLeaf& TuningControl::FindOrCreateLeaf(const std::string& name, bool vector) {
  const std::vector<std::string>& parts = SplitName(name);
  if (CLeaf* leaf = FindLeafByPath(m_root, parts)) return *leaf;
  CDescription description;
  description.m_vector = vector;
  return *CreateOrUpdateLeaf(m_root, parts, description, std::vector<float>(1, 0.0f));
}

float& TuningControl::Request(const std::string& name) {
  return FindOrCreateLeaf(name, false).GetFirstFloat();
}

float* TuningControl::Get(const std::string& name, float defaultValue) {
  // Created with 0 and then given the default: the reference stays 0, so a non-zero default counts
  // as a change.
  if (!HasParameter(name)) Request(name) = defaultValue;
  return &Request(name);
}

// ---- links --------------------------------------------------------------------------------------

template <size_t N, class H>
void TuningControl::AddLink(std::multimap<std::string, CLink<N, H>>& table, const std::array<std::string, N>& names,
                            const H& handler) {
  uint64_t id = ++m_linkSerial;
  for (size_t k = 0; k < N; ++k) {
    CLink<N, H> link;
    link.m_handler = handler;
    link.m_names = names;
    link.m_id = id;
    link.m_serial = ++m_linkSerial;
    table.emplace(names[k], std::move(link));
  }
  float* values[N];
  for (size_t k = N; k-- > 0;) values[k] = &Request(names[k]);
  float current[N];
  for (size_t k = 0; k < N; ++k) current[k] = *values[k];
  Call(handler, current);
}

void TuningControl::AddParameterLink(const std::string& name, const Handler1& handler) {
  AddLink<1, Handler1>(m_links1, {{name}}, handler);
}

void TuningControl::AddParameterLink2(const std::string& name1, const std::string& name2, const Handler2& handler) {
  AddLink<2, Handler2>(m_links2, {{name1, name2}}, handler);
}

void TuningControl::AddParameterLink3(const std::string& name1, const std::string& name2, const std::string& name3,
                                      const Handler3& handler) {
  AddLink<3, Handler3>(m_links3, {{name1, name2, name3}}, handler);
}

void TuningControl::AddParameterLink4(const std::string& name1, const std::string& name2, const std::string& name3,
                                      const std::string& name4, const Handler4& handler) {
  AddLink<4, Handler4>(m_links4, {{name1, name2, name3, name4}}, handler);
}

// Calls the entries stored under name; one-name entries get *oneNameValue when it is given.
template <class Table>
void TuningControl::CallEntries(Table& table, const std::string& name, const float* oneNameValue) {
  const uint64_t limit = m_linkSerial;
  auto range = table.equal_range(name);
  for (auto it = range.first; it != table.end() && it->first == name; ++it) {
    auto& link = it->second;
    if (link.m_serial > limit) continue;
    const size_t count = link.m_names.size();
    float values[4];
    if (count == 1 && oneNameValue) {
      values[0] = *oneNameValue;
    } else {
      for (size_t k = 0; k < count; ++k) values[k] = Request(link.m_names[k]);
    }
    Call(link.m_handler, values);
  }
}

template <class Table>
void TuningControl::CallAll(Table& table) {
  const uint64_t limit = m_linkSerial;
  for (auto it = table.begin(); it != table.end(); ++it) {
    auto& link = it->second;
    if (link.m_serial > limit) continue;
    float values[4];
    for (size_t k = 0; k < link.m_names.size(); ++k) values[k] = Request(link.m_names[k]);
    Call(link.m_handler, values);
  }
}

void TuningControl::ValueChanged(const std::string& name, float value) {
  const std::string key = name;  // the caller's string may live in something a handler changes
  m_pChangeHandler->OnTuningChange(key, value);
  CallEntries(m_links1, key, &value);
  CallEntries(m_links2, key, nullptr);
  CallEntries(m_links3, key, nullptr);
  CallEntries(m_links4, key, nullptr);
}

void TuningControl::CallLinks(const std::string& name) {
  const std::string key = name;
  CallEntries(m_links1, key, nullptr);
  CallEntries(m_links2, key, nullptr);
  CallEntries(m_links3, key, nullptr);
  CallEntries(m_links4, key, nullptr);
}

void TuningControl::Update() {
  CallAll(m_links1);
  CallAll(m_links2);
  CallAll(m_links3);
  CallAll(m_links4);
}

// ---- groups -------------------------------------------------------------------------------------

std::string TuningControl::GroupNameOf(const std::string& name) {
  std::smatch match;
  for (const auto& group : m_regexGroups) {
    if (std::regex_match(name, match, group->m_expression)) return FormatSed(match, group->m_replacement);
  }
  return std::string();
}

void TuningControl::AddRegexGroup(const std::string& pattern, const std::string& replacement) {
  std::unique_ptr<CRegexGroup> group(new CRegexGroup);
  if (!CompilePattern(pattern, group->m_expression)) return;
  group->m_replacement = replacement;
  m_regexGroups.push_back(std::move(group));

  std::vector<std::pair<std::string, std::string>> moves;
  std::set<std::string> groupNames;
  for (const auto& entry : m_links1) {
    std::string groupName = GroupNameOf(entry.first);
    // A group named like its own member would swallow the member's links: leave those where they are.
    if (groupName.empty() || groupName == entry.first) continue;
    moves.emplace_back(entry.first, groupName);
    groupNames.insert(groupName);
  }

  for (const auto& move : moves) {
    auto range = m_links1.equal_range(move.first);
    std::vector<CLink<1, Handler1>> copies;
    for (auto it = range.first; it != range.second; ++it) copies.push_back(it->second);
    for (auto& copy : copies) {
      copy.m_names[0] = move.second;
      copy.m_id = ++m_linkSerial;
      copy.m_serial = ++m_linkSerial;
      m_links1.emplace(move.second, std::move(copy));
    }
    m_links1.erase(move.first);
    if (CLeaf* leaf = FindLeafByPath(m_root, SplitName(move.first))) leaf->Hide();
  }

  for (const std::string& groupName : groupNames) {
    if (!HasParameter(groupName)) Request(groupName) = 0.0f;
    Request(groupName);
    CallLinks(groupName);
  }
}

void TuningControl::RemoveParameterLinks(const std::string& pattern) {
  std::regex expression;
  if (!CompilePattern(pattern, expression)) return;
  auto matches = [&](const std::string& name) { return std::regex_match(name, expression); };

  for (auto it = m_links1.begin(); it != m_links1.end();) {
    it = matches(it->first) ? m_links1.erase(it) : std::next(it);
  }
  // A link of several names goes as a whole as soon as one of its names matches.
  auto removeLinks = [&](auto& table) {
    std::set<uint64_t> ids;
    for (const auto& entry : table) {
      for (const std::string& name : entry.second.m_names) {
        if (matches(name)) ids.insert(entry.second.m_id);
      }
    }
    for (auto it = table.begin(); it != table.end();) {
      it = ids.count(it->second.m_id) ? table.erase(it) : std::next(it);
    }
  };
  removeLinks(m_links2);
  removeLinks(m_links3);
  removeLinks(m_links4);
}

std::map<std::string, size_t> TuningControl::CountParameterLinks() const {
  std::map<std::string, size_t> counts;
  // A link of several names is filed once under each of its names.
  auto count = [&](const auto& table) {
    for (const auto& entry : table) ++counts[entry.first];
  };
  count(m_links1);
  count(m_links2);
  count(m_links3);
  count(m_links4);
  return counts;
}
