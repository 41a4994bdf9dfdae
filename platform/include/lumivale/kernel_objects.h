// Our extensions to the named kernel objects (no Win32 counterpart).
#pragma once

#include <windef.h>

namespace platform {

// Process id of the thread that owns the mutex, 0 when nobody owns it (also when its
// owner has died: the mutex is then free, abandoned).
DWORD MutexOwnerProcessId(HANDLE mutex);

// The same for the named mutex `name`, without creating it: 0 when it does not exist.
DWORD NamedMutexOwnerProcessId(const char* name);

}  // namespace platform
