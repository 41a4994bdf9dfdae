// The one place where the system's Windows paths become Linux paths.
//
//   "Z:\work\x.txt"              ->  /work/x.txt          (Z: is the Linux root)
//   "C:\Windows\System32\x.log"  ->  <root>/c/Windows/System32/x.log
//   "D:\x"                       ->  <root>/d/x           (every other drive letter)
//   "/usr/share/x" or "\usr\x"   ->  /usr/share/x, /usr/x (Linux absolute, as is)
//   relative "a\b.txt"           ->  <cwd>/a/b.txt
//
// "." and ".." are resolved as text. Each existing name component is matched
// without regard to letter case, so "SUB\FILE.TXT" finds "sub/File.txt", and a name in
// the ANSI code page finds its UTF-8 spelling on disk ("\xC4pfel.wav" under 1252 finds
// "Äpfel.wav"). <root> is
// $LUMIVALE_HOME when set, else the per-user data folder. Engine code opens system
// paths with stdio only through MapPath's result.
#pragma once

#include <string>

namespace platform {

// Linux path for a Windows (or already Linux) path; components that exist on disk
// take their on-disk spelling. "" for a null or empty path.
std::string MapPath(const char* windowsPath);

// The Windows-shaped path the system sees for a Linux absolute path (the inverse of
// MapPath): "<root>/c/Windows" -> "C:\Windows", "/work/x" -> "Z:\work\x".
std::string ToWindowsPath(const std::string& linuxPath);

// Case-insensitive lookup of `name` inside `folder` (a Linux path): the on-disk
// name, or "" when there is none. An exact match wins over other spellings.
std::string FindNameNoCase(const std::string& folder, const std::string& name);

// The per-user root folders (created on first use).
std::string UserRoot();          // $LUMIVALE_HOME, else ~/.local/share/lumivale
std::string UserConfigFolder();  // registry store: $LUMIVALE_HOME/config or ~/.config/lumivale
std::string UserStateFolder();   // logs and records: $LUMIVALE_HOME/state or ~/.local/state/lumivale
// Named objects: $LUMIVALE_HOME/run, else $XDG_RUNTIME_DIR/lumivale, else $TMPDIR (or /tmp)
// /lumivale-<uid>; made with mode 0700. "" (with one reported line) when that folder is a
// link, is not ours or is open to group or others: nothing may then be made in it.
std::string UserRuntimeFolder();

}  // namespace platform
