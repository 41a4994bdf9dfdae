// Error texts of the D3DX shader calls: every line "memory(line,column): error: message" (or
// "warning:"). Platform-internal.
#pragma once

#include <string>

namespace d3dx {

// One message line; the column is that of the first quoted token of `message` in line `line` of
// `source` (1 when there is none or it is not found there).
std::string ShaderMessage(const std::string& source, int line, bool warning, const std::string& message);

// glslang's info log ("ERROR: memory:5: 'x' : unknown variable", "memory(5): error at column 29,
// ...", "ERROR: Linking ...") as message lines; totals and blank lines are left out.
std::string ConvertGlslangLog(const std::string& source, const std::string& log);

}  // namespace d3dx
