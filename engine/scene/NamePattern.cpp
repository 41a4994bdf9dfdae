/*
 * Compiles an object-name pattern once and answers whole-name matches against it. The constructor
 * first runs the bounds check and then the regex compiler. A pattern refused by either is logged
 * and leaves m_pImpl null. With m_pImpl null, both Matches overloads return false, so a bad
 * pattern matches nothing. The group overload writes the caller's vector only on a successful
 * match.
 */
#include "engine/scene/NamePattern.h"

#include <regex>

#include "engine/core/Log.h"
#include "engine/core/PatternBounds.h"

struct NamePattern::Impl {
  std::regex expression;
};

NamePattern::NamePattern(const std::string& pattern) {
  const std::string beyond = patternbounds::Check(pattern);
  if (!beyond.empty()) {
    // %.64s prints at most 64 characters, so an over-long pattern cannot flood the log.
    LogMessage("Invalid object name pattern \"%.64s...\": %s\n", pattern.c_str(), beyond.c_str());
    return;
  }
  try {
    std::unique_ptr<Impl> impl(new Impl);
    // Without backtracking: a pattern of nested alternatives would take time doubling per character
    // of the name. A back-reference is refused then, as an invalid pattern.
    impl->expression = std::regex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
    // m_pImpl is set only after the expression compiled, so a throw leaves the pattern invalid.
    m_pImpl = std::move(impl);
  } catch (const std::regex_error& error) {
    LogMessage("Invalid object name pattern \"%s\": %s\n", pattern.c_str(), error.what());
  }
}

NamePattern::~NamePattern() = default;

bool NamePattern::Matches(const std::string& name) const {
  return m_pImpl && std::regex_match(name, m_pImpl->expression);
}

bool NamePattern::Matches(const std::string& name, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!m_pImpl || !std::regex_match(name, match, m_pImpl->expression)) return false;
  // groups is dereferenced without a check, so callers must pass a vector; it keeps its old
  // contents when the match fails.
  groups->clear();
  for (const auto& group : match) groups->push_back(group.str());
  return true;
}

std::shared_ptr<const NamePattern> CompileNamePattern(const std::string& pattern) {
  return std::make_shared<const NamePattern>(pattern);
}
