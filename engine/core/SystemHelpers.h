// Small operating-system helpers shared by both programs.
//
//   IsWow64           true in a 32-bit process on 64-bit Windows (decides the registry view)
//   RegReadString     one REG_SZ value; every failure keeps the caller's default
//   RegWriteString    one REG_SZ value, stored without a terminating zero
//   RegRemoveValue    deletes one value
//   LoadStringsFile   a text file of the virtual file system as a list of lines
//
// The registry helpers ask for the 64-bit view only when the caller sets `use64View` and the process
// runs under WOW64, so both programs share the 64-bit view of "Software\Quenvardis". They log nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The company's key under HKLM, above each product's own.
inline constexpr char kQuenvardisKey[] = "Software\\Quenvardis";

bool IsWow64();

HRESULT RegReadString(HKEY root, const std::string& keyPath, const std::string& valueName, std::string& value,
                      bool use64View);
HRESULT RegWriteString(HKEY root, const std::string& keyPath, const std::string& valueName,
                       const std::string& value, bool use64View);
HRESULT RegRemoveValue(HKEY root, const std::string& keyPath, const std::string& valueName, bool use64View);

// Replaces `strings` with the file split at every CR and every LF (a CR LF pair gives an empty string
// between the lines). A missing or empty file is logged and leaves `strings` as it was.
void LoadStringsFile(const std::string& fileName, std::vector<std::string>& strings);
