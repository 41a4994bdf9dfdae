// Test control of the registry store. Never included by engine code.
#pragma once

#include <windef.h>

#include <string>

namespace platform {

// While set, writes to HKEY_LOCAL_MACHINE fail with ERROR_ACCESS_DENIED, as for a user
// without administrative rights: RegCreateKeyExA and RegOpenKeyExA asking for write
// access, creating a missing key, RegSetValueExA, RegDeleteValueA and RegDeleteKeyA.
// Reads still work. A child process gets the same with LUMIVALE_REGISTRY_HKLM_READONLY=1
// in its environment (either one turns it on).
void SetRegistryHklmReadOnly(bool readOnly);

// LUMIVALE_REGISTRY_KILL_MID_WRITE=N in a process's environment: its N-th store write
// stops half way through the new file and the process kills itself (SIGKILL).

// The store file of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER ("" for other keys), for
// tests that inspect or damage it.
std::string RegistryStoreFile(HKEY hive);

}  // namespace platform
