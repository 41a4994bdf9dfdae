// GlobalAlloc and friends: a fixed block is its address, a movable one a record holding the address
// and its lock count.
#include <windows.h>
#include <win32/kernel_global_memory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

struct MovableBlock {
  void* data;
  SIZE_T size;
  unsigned locks;
};

std::mutex g_lock;
std::set<MovableBlock*>& Movables() {
  static std::set<MovableBlock*>* blocks = new std::set<MovableBlock*>;  // never destroyed: late frees
  return *blocks;
}

// The movable block behind a handle, or null for a fixed block's or an unknown handle. Caller holds g_lock.
MovableBlock* Movable(HGLOBAL handle) {
  auto found = Movables().find(static_cast<MovableBlock*>(handle));
  return found == Movables().end() ? nullptr : *found;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  void* data = std::malloc(dwBytes ? dwBytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & GMEM_ZEROINIT) std::memset(data, 0, dwBytes);
  if (!(uFlags & GMEM_MOVEABLE)) return data;
  std::lock_guard<std::mutex> hold(g_lock);
  MovableBlock* block = new MovableBlock{data, dwBytes, 0};
  Movables().insert(block);
  return block;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  if (!hMem) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  MovableBlock* block = Movable(hMem);
  if (!block) return hMem;
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> hold(g_lock);
  MovableBlock* block = Movable(hMem);
  if (!block || block->locks == 0) {
    SetLastError(block ? ERROR_NOT_LOCKED : ERROR_SUCCESS);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  std::lock_guard<std::mutex> hold(g_lock);
  MovableBlock* block = Movable(hMem);
  return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (MovableBlock* block = Movable(hMem)) {
    Movables().erase(block);
    std::free(block->data);
    delete block;
    return nullptr;
  }
  std::free(hMem);
  return nullptr;
}
