// Which thread holds which context. A context held by a thread can be neither taken by another
// nor destroyed with its objects gone from under that thread, so a device going on a thread other
// than its context's leaves the context here until the holder takes another one or ends; and a
// thread ending releases what it holds, or the context could never be taken again.
#include "platform/d3d9/gl/gl_context.h"

#include <mutex>
#include <thread>
#include <vector>

namespace d3d9::gl {

// The calling thread's end: releases what the thread holds.
struct ThreadEnd {
  bool armed = false;
  ~ThreadEnd();
};

namespace {

struct Registry {
  // Every take, release, thread end and retirement: a retirement never misses the holder's next
  // take (which would leave the context free but never destroyed).
  std::mutex mutex;
  std::vector<std::unique_ptr<Context>> retired;
};

// Never destroyed: threads may end after the statics are gone.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

// The context the calling thread holds. Plain, so that it stays readable to the thread's very end
// (static destructors on the main thread may still release devices).
thread_local Context* t_held = nullptr;
thread_local bool t_ended = false;
thread_local ThreadEnd t_end;

// Destroys the retired contexts the calling thread holds (each destructor releases its own).
void DestroyRetiredHeldHere(Registry& r) {
  for (auto it = r.retired.begin(); it != r.retired.end();) {
    if (t_held == it->get()) it = r.retired.erase(it);
    else ++it;
  }
}

}  // namespace

ThreadEnd::~ThreadEnd() {
  t_ended = true;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  DestroyRetiredHeldHere(r);
  if (t_held) t_held->Drop();
}

Context::~Context() {
  // Destroyed where it is held or nowhere (derived destructors released it already).
  if (t_held == this) t_held = nullptr;
}

bool Context::HeldHere() const { return t_held == this; }

bool Context::MakeCurrent() {
  if (t_held == this || IsCurrent()) return true;
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return TakeHeld();
}

bool Context::TakeHeld() {
  const std::thread::id me = std::this_thread::get_id();
  if (holder_ != std::thread::id() && holder_ != me) return false;
  DestroyRetiredHeldHere(TheRegistry());
  if (!Bind()) return false;
  if (t_held && t_held != this) t_held->holder_ = std::thread::id();  // binding this one let it go
  t_held = this;
  holder_ = me;
  if (!t_ended) t_end.armed = true;
  return true;
}

void Context::Release() {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  if (t_held == this) Drop();
}

void Context::Drop() {
  Unbind();
  holder_ = std::thread::id();
  t_held = nullptr;
}

void Retire(std::unique_ptr<Context> context) {
  if (!context) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (context->IsCurrent() || context->TakeHeld()) {
    context.reset();
    return;
  }
  r.retired.push_back(std::move(context));
}

}  // namespace d3d9::gl
