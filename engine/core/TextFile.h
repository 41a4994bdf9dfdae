// Text files written as a Windows text-mode stream writes them: every LF becomes CR LF. The path is a
// system path handed to the path mapping (a relative one lands in the working directory).
#pragma once

#include <string>

// Replaces the file; false when it cannot be opened or fully written.
bool WriteTextFileCrLf(const std::string& path, const std::string& text);
