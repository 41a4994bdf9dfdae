// The one out-of-line operation of the intrusive reference count.
#include "engine/core/RefCounter.h"

void RefCounter::DecRef() {
  if (m_nRefCount-- == 1) delete this;
}
