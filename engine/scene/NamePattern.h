// Object-name patterns: ECMAScript regular expressions matched case-sensitively against the whole name.
// Every pattern operation of the scene compiles through CompileNamePattern. Text lists are outside
// input, so an invalid pattern is logged once and matches nothing instead of ending the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

class NamePattern {
public:
  explicit NamePattern(const std::string& pattern);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  bool IsValid() const { return m_pImpl != nullptr; }
  bool Matches(const std::string& name) const;
  // As Matches; on a match *groups holds the whole name, then each group's text ("" when it took no part).
  bool Matches(const std::string& name, std::vector<std::string>* groups) const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

std::shared_ptr<const NamePattern> CompileNamePattern(const std::string& pattern);
