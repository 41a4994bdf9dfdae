// The line records of the tray and the menus (platform-internal): tab-separated fields, texts with
// "\\", "\t", "\n" and "\r" escaped, appended under a file lock so processes can share one file.
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace records {

std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);
void AppendLine(const std::string& path, const std::string& line, const char* what);
// Each line of the file split at its tabs.
std::vector<std::vector<std::string>> ReadLines(const std::string& path);

}  // namespace records
}  // namespace platform
