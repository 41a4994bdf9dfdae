// Windows command lines (platform-internal): how one string becomes argv and back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The environment variable that carries a started program's exact command line.
constexpr char kCommandLineVariable[] = "LUMIVALE_COMMAND_LINE";

// Splits a command line as the Windows C runtime builds argv. The program name (the
// first word) is taken verbatim: up to the closing quote when it starts with one, else
// up to the first blank or tab. Every further word follows the C runtime's rules:
// blanks inside double quotes are kept, 2n backslashes before a quote give n and the
// quote delimits, 2n+1 give n and a literal quote, "" inside quotes is a literal quote,
// other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& line);
// The same without the heap: each character of a word goes to `put`, and -1 ends the word.
void SplitCommandLineInto(const char* line, size_t n, void (*put)(void* sink, int c), void* sink);

// One argument written so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(const std::string& arg);

// A program name for the first word: quoted when it holds a blank or a tab.
std::string QuoteProgramName(const std::string& program);

}  // namespace platform
