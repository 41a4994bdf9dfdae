// Object-name patterns: ECMAScript regular expressions matched case-sensitively against the whole name.
// Every pattern operation of the scene compiles through CompileNamePattern. Text lists are outside
// input, so an invalid pattern is logged once and matches nothing instead of ending the program.
#pragma once

#include <memory>
#include <string>

class NamePattern {
public:
  explicit NamePattern(const std::string& pattern);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  bool IsValid() const { return m_pImpl != nullptr; }
  bool Matches(const std::string& name) const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

std::shared_ptr<const NamePattern> CompileNamePattern(const std::string& pattern);
