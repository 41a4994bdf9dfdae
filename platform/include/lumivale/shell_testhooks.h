// What ShellExecuteA was asked: every call appends a record (process id, file, parameters, answer) to
// "ShellExecute.txt" in the per-user state folder. Under $LUMIVALE_NET_LOOPBACK_ONLY an address is
// recorded and not opened.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform {

struct ShellExecuteRecord {
  DWORD processId = 0;
  std::string file;
  std::string parameters;
  int answer = 0;
};
// Oldest first.
std::vector<ShellExecuteRecord> ReadShellExecuteRecords();

}  // namespace platform
