// Checks run before TinyXML parses outside text. TinyXML parses and frees elements recursively, so
// deep nesting overflows the stack; and it reads past its buffer when a name holds malformed UTF-8
// in a document it reads as UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Elements nested deeper than this are refused.
const unsigned kMaxXmlNesting = 256;

// True when the text may be handed to TinyXML; otherwise false with the reason in `error`
// ("nested deeper than 256 elements", "not well-formed UTF-8").
bool CheckXmlText(const char* text, size_t length, std::string& error);

// Exposed for the tests.
bool IsWellFormedUtf8(const char* text, size_t length);
// True when TinyXML reads the document as UTF-8: a byte-order mark, or a first declaration whose
// encoding is absent, "UTF-8" or "UTF8".
bool IsReadAsUtf8(const char* text, size_t length);
