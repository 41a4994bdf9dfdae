// The handle table (platform-internal).
//
// Every HANDLE the kernel layer hands out names a KernelObject in one process-wide
// table. CloseHandle drops the table's reference; the object itself lives as long as
// someone still holds it (another handle, a waiting thread, a reaper). Services add
// their own kinds of object with NewHandle.
#pragma once

#include "platform/win32/kernel/kernel_object.h"

#include <memory>

namespace platform {

// Puts `object` into the handle table; returns its new handle.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null (no error set).
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle);

// Typed lookup: null when the handle is unknown or names another kind of object.
template <class T>
std::shared_ptr<T> ObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ObjectFromHandle(handle));
}

// Pseudo handles of GetCurrentProcess and GetCurrentThread.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR(-2)); }

}  // namespace platform
