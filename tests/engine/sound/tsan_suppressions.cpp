// Reports ThreadSanitizer cannot judge, set aside; races in the sound sources stay reported.
//  - libstdc++ sets up std::recursive_timed_mutex with a static initialiser, so ThreadSanitizer never
//    learns that the program log's lock is recursive and reports its nested unlock.
//  - The kernel layer's thread objects (platform/win32/kernel/thread.cpp) are built without the sanitizer:
//    the atomic reference counts that order a thread object's release are invisible to it.
extern "C" const char* __tsan_default_suppressions() {
  return "mutex:engine/core/Log.cpp\n"
         "race:platform/win32/kernel/thread.cpp\n";
}
