// Mutexes and events (named ones shared between processes), critical sections and
// interlocked operations.
//
//   1. object state and the SyncObject kind
//   2. named objects: files in the per-user runtime folder
//   3. CreateMutexA / OpenMutexA / ReleaseMutex, CreateEventA / OpenEventA / SetEvent / ResetEvent
//   4. owner of a named mutex (our extension)
//   5. critical sections, interlocked operations
//
// A named object is one small file in platform::UserRuntimeFolder(), mapped into every
// process that holds a handle to it. The file holds the state, a robust process-shared
// lock over it and the wake word its waiters sleep on.
//
// Lifetime: every handle holds a shared flock on its object's file, so "the object
// exists" means "someone holds a lock on it". Processes that die drop their locks
// with them; the last holder to close removes the file, a process that ends with
// handles open removes the files it held last, and the files of killed holders are
// swept whenever an object is opened. Creating and opening happen
// under one exclusive lock on "objects.lock" in the same folder, so a name is never
// made fresh while someone else is joining it.
//
// A mutex remembers its owning thread (process id, thread id and the process's start
// time). When that thread or its process is gone, the next wait takes the mutex with
// WAIT_ABANDONED, as on Windows.
#include "platform/win32/kernel/handles.h"
#include "platform/win32/kernel/proc_info.h"

#include <windows.h>
#include <lumivale/kernel_objects.h>
#include <lumivale/paths.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <mutex>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// ---- 1. object state ----

namespace {

constexpr uint32_t kStateMagic = 0x4F564D4C;  // "LMVO"
constexpr size_t kStateFileSize = 4096;
enum ObjectKind : uint32_t { kMutex = 1, kEvent = 2 };

struct SyncState {
  uint32_t magic;
  uint32_t kind;
  pthread_mutex_t lock;  // robust and process-shared: a holder that dies does not block the rest
  WakeWord wake;
  // mutex
  int32_t ownerPid;
  int32_t ownerTid;
  uint64_t ownerStart;
  uint32_t recursion;
  uint32_t abandoned;
  // event
  uint32_t manualReset;
  uint32_t signalled;
};
static_assert(sizeof(SyncState) <= kStateFileSize, "state must fit its file");

void InitState(SyncState* s, uint32_t kind) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  new (&s->wake) WakeWord(0);
  s->kind = kind;
  s->magic = kStateMagic;
}

void TakeOwnership(SyncState* s) {
  s->ownerPid = int32_t(getpid());
  s->ownerTid = int32_t(CurrentThreadId());
  s->ownerStart = OwnStartTime();
  s->recursion = 1;
}

bool OwnedByCaller(const SyncState* s) {
  return s->ownerTid == int32_t(CurrentThreadId()) && s->ownerPid == int32_t(getpid());
}

bool OwnerThreadLives(const SyncState* s) {
  if (s->ownerPid != int32_t(getpid()) && !ProcessRuns(s->ownerPid, s->ownerStart)) return false;
  if (syscall(SYS_tgkill, s->ownerPid, s->ownerTid, 0) == 0) return true;
  return errno == EPERM;
}

// A mutex whose owning thread is gone is free again, marked abandoned.
void CollectDeadOwner(SyncState* s) {
  if (s->kind != kMutex || s->ownerTid == 0 || OwnedByCaller(s) || OwnerThreadLives(s)) return;
  s->ownerPid = 0;
  s->ownerTid = 0;
  s->ownerStart = 0;
  s->recursion = 0;
  s->abandoned = 1;
}

class SyncObject : public KernelObject {
 public:
  // An unnamed object: its state lives in this process only.
  explicit SyncObject(uint32_t kind) : state_(static_cast<SyncState*>(::operator new(sizeof(SyncState)))) {
    InitState(state_, kind);
  }
  // A named object over its mapped file (see OpenNamed).
  SyncObject(SyncState* mapped, int fd, std::string path, uint64_t inode);
  ~SyncObject() override;

  uint32_t Kind() const { return state_->kind; }
  SyncState* State() { return state_; }

  bool IsWaitable() const override { return true; }
  void Lock() override {
    if (pthread_mutex_lock(&state_->lock) == EOWNERDEAD) pthread_mutex_consistent(&state_->lock);
  }
  void Unlock() override { pthread_mutex_unlock(&state_->lock); }
  PollResult Poll(bool take) override;
  WakeWord* Wake() override { return fd_ >= 0 ? &state_->wake : LocalWakeWord(); }
  const std::string& Name() const { return name_; }
  // An unnamed object takes over the state and identity of the fresh named object `named` (see
  // SharedEventName); `named` is left with the local state and goes with its last reference.
  void BecomeNamed(SyncObject& named, std::string name) {
    SyncState* local = state_;
    if (pthread_mutex_lock(&local->lock) == EOWNERDEAD) pthread_mutex_consistent(&local->lock);
    named.state_->manualReset = local->manualReset;
    named.state_->signalled = local->signalled;
    std::swap(state_, named.state_);
    std::swap(fd_, named.fd_);
    std::swap(path_, named.path_);
    std::swap(inode_, named.inode_);
    name_ = std::move(name);
    pthread_mutex_unlock(&local->lock);
  }
  bool NeedsPolling() override { return state_->kind == kMutex && state_->ownerTid != 0 && !OwnedByCaller(state_); }
  std::pair<int, uint64_t> LockOrder() override {
    return fd_ >= 0 ? std::make_pair(0, inode_) : KernelObject::LockOrder();
  }

 private:
  SyncState* state_;
  int fd_ = -1;  // named objects: the file, holding our shared lock
  std::string path_;
  uint64_t inode_ = 0;
  std::string name_;  // an object shared under a name by SharedEventName
};

PollResult SyncObject::Poll(bool take) {
  SyncState* s = state_;
  if (s->kind == kEvent) {
    if (!s->signalled) return PollResult::NotReady;
    if (take && !s->manualReset) s->signalled = 0;
    return PollResult::Signalled;
  }
  CollectDeadOwner(s);
  if (s->ownerTid != 0 && !OwnedByCaller(s)) return PollResult::NotReady;
  const bool abandoned = s->abandoned != 0;
  if (take) {
    if (s->ownerTid != 0) {
      ++s->recursion;
    } else {
      TakeOwnership(s);
      s->abandoned = 0;
    }
  }
  return abandoned ? PollResult::Abandoned : PollResult::Signalled;
}

// ---- 2. named objects ----

// Object names become file names: letters, digits, blanks, '-' and '_' stay; every
// other byte is written "%XX", so "/" or ".." can never leave the folder. Very long
// names keep a readable head and a hash of the whole name.
std::string ObjectFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "object ";
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                 c == '_';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > 200) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, 160) + tail;
  }
  return out;
}

// Holds the folder-wide lock under which names are created, joined and removed.
class NameGuard {
 public:
  // `patient` false: give up after about a second (at exit, where another thread of this
  // process may hold the lock and never get to release it).
  explicit NameGuard(const std::string& folder, bool patient = true) {
    if (!folder.empty()) fd_ = open((folder + "/objects.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    if (patient) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      return;
    }
    for (int attempt = 0; flock(fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
      if (attempt == 200) {
        close(fd_);
        fd_ = -1;
        return;
      }
      usleep(5000);
    }
  }
  ~NameGuard() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when nobody holds a lock on the file open at `fd` (the object no longer exists).
// Leaves `fd` holding the exclusive lock in that case.
bool NobodyHolds(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Removes the object files nobody holds any more: left by processes that were killed,
// or ended while a handle was open. Caller holds the NameGuard, so no object is being
// made or joined meanwhile.
void SweepObjectFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  static const char kPrefix[] = "object ";
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    if (NobodyHolds(fd)) unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

// The named objects this process holds, so that its end drops their locks and removes
// the files it held last (the handle table itself is never destroyed).
struct HeldObjects {
  std::mutex lock;
  std::set<int> fds;
  std::string folder;
};

HeldObjects& Held() {
  static HeldObjects* held = new HeldObjects;  // never destroyed: used during exit
  return *held;
}

void ReleaseHeldObjectsAtExit() {
  std::set<int> fds;
  std::string folder;
  {
    HeldObjects& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);  // never held while taking the NameGuard
    fds.swap(held.fds);
    folder = held.folder;
  }
  if (folder.empty()) return;
  NameGuard names(folder, false);
  if (!names.Held()) return;  // the next process to open an object sweeps them
  for (int fd : fds) flock(fd, LOCK_UN);  // the process is ending: its handles are of no more use
  SweepObjectFiles(folder);
  SweepExitRecords(folder);
}

SyncObject::SyncObject(SyncState* mapped, int fd, std::string path, uint64_t inode)
    : state_(mapped), fd_(fd), path_(std::move(path)), inode_(inode) {
  HeldObjects& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.fds.empty() && held.folder.empty()) AtProcessExit(ReleaseHeldObjectsAtExit);
  held.fds.insert(fd_);
  held.folder = path_.substr(0, path_.find_last_of('/'));
}

SyncObject::~SyncObject() {
  if (fd_ < 0) {
    pthread_mutex_destroy(&state_->lock);
    ::operator delete(state_);
    return;
  }
  {
    HeldObjects& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    held.fds.erase(fd_);
  }
  std::string folder = path_.substr(0, path_.find_last_of('/'));
  NameGuard guard(folder);
  munmap(state_, kStateFileSize);
  close(fd_);  // drops our shared lock
  // The last holder removes the name.
  int probe = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (probe >= 0) {
    if (guard.Held() && NobodyHolds(probe)) unlink(path_.c_str());
    close(probe);
  }
}

// Creates or joins the named object `name`. `kind` is what the caller wants; when the
// name exists with another kind the call fails with ERROR_INVALID_HANDLE (one name
// space for all kinds, as on Windows). On success *existed tells whether the object
// was there before; a fresh one is initialised with InitState and handed to `init`.
template <class Init>
std::shared_ptr<SyncObject> OpenNamed(const char* name, uint32_t kind, bool create, bool* existed, Init init) {
  std::string folder = UserRuntimeFolder();
  NameGuard guard(folder);
  if (!guard.Held()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SweepObjectFiles(folder);
  SweepExitRecords(folder);
  std::string path = folder + "/" + ObjectFileName(name);
  // Never through a link: the file is truncated and written.
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const bool fresh = NobodyHolds(fd);
  if (fresh && !create) {  // a file left by holders that all died: the object is gone
    unlink(path.c_str());
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && fresh) ok = ftruncate(fd, 0) == 0 && ftruncate(fd, kStateFileSize) == 0;
  ok = ok && (fresh || st.st_size >= off_t(kStateFileSize));
  void* map = ok ? mmap(nullptr, kStateFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (map == MAP_FAILED) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SyncState* state = static_cast<SyncState*>(map);
  if (fresh) {
    InitState(state, kind);
    init(state);
  } else if (state->magic != kStateMagic || state->kind != kind) {
    munmap(map, kStateFileSize);
    close(fd);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  flock(fd, LOCK_SH);  // from exclusive (fresh) or nothing (joined) to shared; nobody can slip in: we hold the guard
  *existed = !fresh;
  return std::make_shared<SyncObject>(state, fd, path, uint64_t(st.st_ino));
}

bool IsUnnamed(const char* name) { return !name || !*name; }

std::shared_ptr<SyncObject> SyncFromHandle(HANDLE handle, uint32_t kind) {
  std::shared_ptr<SyncObject> object = ObjectAs<SyncObject>(handle);
  if (!object || object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

HANDLE CreateSync(uint32_t kind, const char* name, void (*init)(SyncState*, BOOL, BOOL), BOOL a, BOOL b) {
  if (IsUnnamed(name)) {
    auto object = std::make_shared<SyncObject>(kind);
    init(object->State(), a, b);
    SetLastError(ERROR_SUCCESS);
    return NewHandle(object);
  }
  bool existed = false;
  auto object = OpenNamed(name, kind, true, &existed, [&](SyncState* s) { init(s, a, b); });
  if (!object) return nullptr;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return NewHandle(object);
}

HANDLE OpenSync(uint32_t kind, const char* name) {
  if (IsUnnamed(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto object = OpenNamed(name, kind, false, &existed, [](SyncState*) {});
  if (!object) return nullptr;
  SetLastError(ERROR_SUCCESS);
  return NewHandle(object);
}

void InitMutex(SyncState* s, BOOL initialOwner, BOOL) {
  if (initialOwner) TakeOwnership(s);
}

void InitEvent(SyncState* s, BOOL manualReset, BOOL initialState) {
  s->manualReset = manualReset ? 1 : 0;
  s->signalled = initialState ? 1 : 0;
}

BOOL SetEventState(HANDLE handle, uint32_t signalled) {
  auto event = SyncFromHandle(handle, kEvent);
  if (!event) return FALSE;
  event->Lock();
  event->State()->signalled = signalled;
  event->Unlock();
  if (signalled) WakeAll(event->Wake());
  return TRUE;
}

DWORD OwnerProcessOf(SyncObject& mutex) {
  mutex.Lock();
  CollectDeadOwner(mutex.State());
  DWORD pid = DWORD(mutex.State()->ownerPid);
  mutex.Unlock();
  return pid;
}

}  // namespace

// ---- 4. owner of a named mutex ----

DWORD MutexOwnerProcessId(HANDLE mutex) {
  auto object = SyncFromHandle(mutex, kMutex);
  return object ? OwnerProcessOf(*object) : 0;
}

DWORD NamedMutexOwnerProcessId(const char* name) {
  if (IsUnnamed(name)) return 0;
  bool existed = false;
  auto object = OpenNamed(name, kMutex, false, &existed, [](SyncState*) {});
  return object ? OwnerProcessOf(*object) : 0;
}

}  // namespace platform

using namespace platform;

// ---- 3. mutexes and events ----

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  return CreateSync(kMutex, lpName, InitMutex, bInitialOwner, FALSE);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName) { return OpenSync(kMutex, lpName); }

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = SyncFromHandle(hMutex, kMutex);
  if (!mutex) return FALSE;
  mutex->Lock();
  SyncState* s = mutex->State();
  const bool owner = s->ownerTid != 0 && OwnedByCaller(s);
  const bool freed = owner && --s->recursion == 0;
  if (freed) {
    s->ownerPid = 0;
    s->ownerTid = 0;
    s->ownerStart = 0;
  }
  mutex->Unlock();
  if (!owner) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (freed) WakeAll(mutex->Wake());
  return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return CreateSync(kEvent, lpName, InitEvent, bManualReset, bInitialState);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName) { return OpenSync(kEvent, lpName); }

BOOL SetEvent(HANDLE hEvent) { return SetEventState(hEvent, 1); }

BOOL ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, 0); }

// ---- 5. critical sections, interlocked operations ----

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  auto* mutex = new pthread_mutex_t;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);  // a thread may enter again, as on Windows
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->impl = mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  auto* mutex = static_cast<pthread_mutex_t*>(cs->impl);
  if (!mutex) return;
  pthread_mutex_destroy(mutex);
  delete mutex;
  cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(cs->impl)); }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(cs->impl)); }

LONG InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

namespace platform {

std::string SharedEventName(HANDLE event) {
  auto object = SyncFromHandle(event, kEvent);
  if (!object) return std::string();
  if (!object->Name().empty()) return object->Name();
  static std::atomic<unsigned> serial{0};
  const std::string name = "lumivale shared event " + std::to_string(getpid()) + " " + std::to_string(++serial);
  bool existed = false;
  auto named = OpenNamed(name.c_str(), kEvent, true, &existed, [](SyncState*) {});
  if (!named || existed) return std::string();
  object->BecomeNamed(*named, name);
  return name;
}

}  // namespace platform
