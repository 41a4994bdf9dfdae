// Wake words and the calling thread's id (see kernel_object.h).
#include "platform/win32/kernel/kernel_object.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void WakeAll(WakeWord* word) {
  word->fetch_add(1, std::memory_order_acq_rel);
  // Not the private futex flag: the word may be shared with other processes.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

WakeWord* LocalWakeWord() {
  static WakeWord* word = new WakeWord(0);  // never destroyed: threads may wake it during exit
  return word;
}

DWORD CurrentThreadId() { return DWORD(gettid()); }

}  // namespace platform
