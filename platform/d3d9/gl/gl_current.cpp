// Which thread holds which context. A context held by a thread can be neither taken by another
// nor destroyed with its objects gone from under that thread, so a device going on a thread other
// than its context's leaves the context here until the holder takes another one or ends; and a
// thread ending releases what it holds, or the context could never be taken again.
#include "platform/d3d9/gl/gl_context.h"

#include <mutex>
#include <vector>

namespace d3d9::gl {

namespace {

struct Holders {
  // Every take, release at a thread's end and retirement, so a retirement never misses the
  // holder's next take (which would leave the context free but never destroyed).
  std::mutex mutex;
  std::vector<std::unique_ptr<Context>> retired;
};

// Never destroyed: threads may end after the statics are gone.
Holders& TheHolders() {
  static Holders* h = new Holders;
  return *h;
}

// Destroys the retired contexts the calling thread holds (each destructor releases its own).
void DestroyRetiredHeldHere(Holders& h) {
  for (auto it = h.retired.begin(); it != h.retired.end();) {
    if ((*it)->IsCurrent()) it = h.retired.erase(it);
    else ++it;
  }
}

struct ThreadEnd {
  void* native = nullptr;
  void (*release)(void*) = nullptr;
  ~ThreadEnd() {
    Holders& h = TheHolders();
    std::lock_guard<std::mutex> lock(h.mutex);
    DestroyRetiredHeldHere(h);
    if (release) release(native);
  }
};

thread_local ThreadEnd t_end;

}  // namespace

bool Context::MakeCurrent() {
  if (IsCurrent()) return true;
  std::lock_guard<std::mutex> lock(TheHolders().mutex);
  return TakeHeld();
}

bool Context::TakeHeld() {
  DestroyRetiredHeldHere(TheHolders());
  if (!Bind()) return false;
  t_end.native = Native();
  t_end.release = ThreadEndRelease();
  return true;
}

void Retire(std::unique_ptr<Context> context) {
  if (!context) return;
  Holders& h = TheHolders();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (context->IsCurrent() || context->TakeHeld()) {
    context.reset();
    return;
  }
  h.retired.push_back(std::move(context));
}

}  // namespace d3d9::gl
