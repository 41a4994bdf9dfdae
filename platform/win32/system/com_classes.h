// COM classes other platform modules add to CoCreateInstance (platform-internal).
//
// A module registers its classes from a static initialiser in the object file that defines the
// class id, so every program naming the class id links the registration with it (a static library
// drops object files nothing refers to; see module_table.h).
#pragma once

#include <windows.h>

namespace platform {

// Creates an instance answering `riid` into *ppv; an HRESULT as CoCreateInstance gives it.
typedef HRESULT (*ComClassFactory)(REFIID riid, void** ppv);

void RegisterComClass(const GUID& clsid, ComClassFactory factory);

}  // namespace platform
