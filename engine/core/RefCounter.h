// Intrusive reference count for objects shared on the main thread (meshes, managed textures).
// The count starts at 0; the holder that takes the object adds one, the holder that drops it takes
// one away, and the holder that brings it from 1 to 0 deletes the object through the virtual
// destructor. A copy starts at 0 again. Usable with boost::intrusive_ptr.
#pragma once

#include <cstdint>

class RefCounter {
 public:
  RefCounter() = default;
  RefCounter(const RefCounter&) {}
  RefCounter& operator=(const RefCounter&) { return *this; }
  virtual ~RefCounter() = default;

  void IncRef() { ++m_nRefCount; }
  // Out of line: deleting through a base that is not the first of its object confuses the
  // compiler's inlined heap checks.
  void DecRef();

  int32_t m_nRefCount = 0;
};

inline void intrusive_ptr_add_ref(RefCounter* object) { object->IncRef(); }
inline void intrusive_ptr_release(RefCounter* object) { object->DecRef(); }
