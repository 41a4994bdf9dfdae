// Answers a test sets for what the platform reports about the machine (platform-internal).
//
// Calls that describe the machine (Windows version, edition, processor clock, language,
// the null Direct3D adapters, ...) give a fixed default unless a test sets an answer
// under a key, either in this process (SetAnswer) or for a child process in the
// key=value file named by LUMIVALE_PLATFORM_ANSWERS. An in-process answer wins over the
// file. Keys are dotted lower-case names owned by the service that asks
// ("os.version", "locale", ...); docs/architecture.md lists them.
//
// File format: one "key=value" per line; blanks around key and value are dropped; empty
// lines and lines starting with '#' are skipped; any other line without '=' is reported
// on stderr and skipped. The file is read again whenever it changes.
#pragma once

#include <string>

namespace platform {

// The answer set for `key`, else `fallback`.
std::string Answer(const char* key, const char* fallback);

// The answer as a number (decimal, or hexadecimal after "0x"); `fallback` when unset or
// when the text is not a whole number.
long long AnswerNumber(const char* key, long long fallback);

bool HasAnswer(const char* key);

// In-process answers (tests).
void SetAnswer(const char* key, const char* value);
void ClearAnswer(const char* key);
void ClearAnswers();

}  // namespace platform
