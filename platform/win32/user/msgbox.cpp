// MessageBoxA: who answers, and the record of every box.
//
// The answer comes from the test hook, else $LUMIVALE_MSGBOX_ANSWER, else the back end (headless: the
// box's default button; X11: a GTK dialog). Each box is appended as one line to "MessageBoxes.txt" in
// the per-user state folder:
//     pid=<id> type=0x<flags> answer=<id> caption="<text>" text="<text>"
// with \\, \", \n, \r, \t and \xHH escapes, so a line is a whole record.
#include "platform/win32/user/window_backend.h"

#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// The hook and its mutex are reached only through Hook(). SetMessageBoxHook writes the hook under
// the lock, and MessageBoxA copies it under the lock, so the hook itself always runs with the lock
// released.
struct HookHolder {
  std::mutex lock;
  MessageBoxHook hook;
};

HookHolder& Hook() {
  // Allocated once and never freed, so the holder outlives static destruction and a box shown
  // while the process exits still finds it.
  static HookHolder* holder = new HookHolder;
  return *holder;
}

// The buttons of a box type, left to right.
std::vector<int> Buttons(UINT type) {
  // MB_OK (0) and any type not listed fall to the default: a single OK button.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

int DefaultButton(UINT type) {
  std::vector<int> buttons = Buttons(type);
  // The MB_DEFMASK bits pick the default button by index: MB_DEFBUTTON2 (0x100) gives index 1. An
  // index past the type's buttons, such as MB_DEFBUTTON3 on MB_YESNO, falls back to the first
  // button.
  size_t index = (type & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

// $LUMIVALE_MSGBOX_ANSWER: a number 1-11 or a name ("IDYES" or "yes"); 0 when unset or malformed.
int AnswerFromEnvironment() {
  const char* value = std::getenv("LUMIVALE_MSGBOX_ANSWER");
  if (!value || !*value) return 0;
  static const struct {
    const char* name;
    int id;
  } kNames[] = {{"OK", IDOK},         {"CANCEL", IDCANCEL}, {"ABORT", IDABORT},       {"RETRY", IDRETRY},
                {"IGNORE", IDIGNORE}, {"YES", IDYES},       {"NO", IDNO},             {"CLOSE", IDCLOSE},
                {"HELP", IDHELP},     {"TRYAGAIN", IDTRYAGAIN}, {"CONTINUE", IDCONTINUE}};
  char* end;
  // Only a whole-string number in IDOK..IDCONTINUE is taken as a number. "12" (out of range) and
  // "3x" (trailing text) go on to the name check, fail there and are reported.
  long number = std::strtol(value, &end, 10);
  if (*end == '\0' && number >= IDOK && number <= IDCONTINUE) return int(number);
  // The "ID" prefix is optional and matched without regard to case, so "IDYES", "idyes" and "yes"
  // all give IDYES.
  const char* name = strncasecmp(value, "ID", 2) == 0 ? value + 2 : value;
  for (const auto& entry : kNames)
    if (strcasecmp(name, entry.name) == 0) return entry.id;
  std::fprintf(stderr, "message box: LUMIVALE_MSGBOX_ANSWER \"%s\" is not an answer; ignored\n", value);
  return 0;
}

// Escapes the text into a double-quoted field with no raw newline or quote inside, so one record
// stays one line. Unquote reverses it. Bytes 0x80 and above pass through unchanged.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The remaining control bytes and DEL become \x with two upper-case hex digits. For
        // example, byte 1 becomes \x01, which Unquote's %2X reads back.
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// Reads a quoted text at `*p`; moves past it.
bool Unquote(const char** p, std::string* out) {
  // Fails on a missing opening quote, an unknown escape, an unreadable \x or a missing closing
  // quote. *p moves only on success, while *out may already hold part of the text.
  const char* s = *p;
  if (*s++ != '"') return false;
  out->clear();
  while (*s && *s != '"') {
    if (*s != '\\') {
      *out += *s++;
      continue;
    }
    ++s;
    switch (*s) {
      case '\\': *out += '\\'; break;
      case '"': *out += '"'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        unsigned value;
        // %2X reads at most two hex digits, and s += 2 below skips the two digits that Quote
        // always writes.
        if (std::sscanf(s + 1, "%2X", &value) != 1) return false;
        *out += char(value);
        s += 2;
        break;
      }
      default: return false;
    }
    // Steps past the escape letter, or past the last hex digit of a \x escape.
    ++s;
  }
  if (*s != '"') return false;
  *p = s + 1;
  return true;
}

void Record(const MessageBoxRecord& box) {
  // For 32-bit values the head is at most 58 characters, so the 96-byte buffer holds any head.
  char head[96];
  std::snprintf(head, sizeof head, "pid=%u type=0x%08X answer=%d caption=", unsigned(box.processId), box.type,
                box.answer);
  std::string line = head + Quote(box.caption) + " text=" + Quote(box.text) + "\n";
  std::string path = MessageBoxRecordPath();
  // O_APPEND, an exclusive flock and a single write keep the lines of separate processes whole.
  // The file is created readable only by its owner (0600). A failed open or write is reported on
  // stderr, and the box still returns its answer.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "message box: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  flock(fd, LOCK_EX);
  if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
    std::fprintf(stderr, "message box: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  HookHolder& holder = Hook();
  std::lock_guard<std::mutex> lock(holder.lock);
  holder.hook = std::move(hook);
}

std::string MessageBoxRecordPath() { return UserStateFolder() + "/MessageBoxes.txt"; }

std::vector<MessageBoxRecord> ReadMessageBoxRecords() {
  std::vector<MessageBoxRecord> records;
  // A missing file gives an empty list.
  FILE* file = std::fopen(MessageBoxRecordPath().c_str(), "rb");
  if (!file) return records;
  std::string line;
  int c;
  // A line that does not parse is dropped without a message.
  auto parse = [&records](const std::string& text) {
    MessageBoxRecord box;
    unsigned pid, type;
    int answer, used = 0;
    // %n stores the offset where the caption's quote begins and does not count in sscanf's result.
    // A result of 3 means all three numbers matched, and used == 0 means the literal "caption="
    // was never reached.
    if (std::sscanf(text.c_str(), "pid=%u type=0x%X answer=%d caption=%n", &pid, &type, &answer, &used) != 3 || !used)
      return;
    const char* p = text.c_str() + used;
    if (!Unquote(&p, &box.caption) || std::strncmp(p, " text=", 6) != 0) return;
    p += 6;
    // Nothing may follow the text's closing quote, so a line with trailing bytes is dropped.
    if (!Unquote(&p, &box.text) || *p) return;
    box.processId = pid;
    box.type = type;
    box.answer = answer;
    records.push_back(box);
  };
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') {
      parse(line);
      line.clear();
    } else {
      line += char(c);
    }
  }
  // A last line without a newline is still parsed.
  if (!line.empty()) parse(line);
  std::fclose(file);
  return records;
}

}  // namespace platform

using namespace platform;

// The answer is taken from the hook, then from the environment, then from the back end. A 0 from
// one source means no answer, and the next source is asked.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  MessageBoxRecord box;
  box.text = lpText ? lpText : "";
  // A null caption is shown and recorded as "Error".
  box.caption = lpCaption ? lpCaption : "Error";
  box.type = uType;
  box.processId = GetCurrentProcessId();

  // The hook is copied under the lock and called outside it, so a hook may show another box or
  // replace the hook without blocking on the non-recursive mutex.
  MessageBoxHook hook;
  {
    HookHolder& holder = Hook();
    std::lock_guard<std::mutex> lock(holder.lock);
    hook = holder.hook;
  }
  if (hook) box.answer = hook(hWnd, box.text.c_str(), box.caption.c_str(), uType);
  if (!box.answer) box.answer = AnswerFromEnvironment();
  if (!box.answer) {
    WindowBackend& backend = Backend();
    // A headless back end answers with the default button. The X11 back end gets the same default
    // button to preselect.
    box.answer = backend.IsHeadless() ? DefaultButton(uType)
                                      : backend.ShowMessageBox(hWnd, box.text, box.caption, uType, DefaultButton(uType));
  }
  // Every box is recorded before the call returns, whichever source answered it.
  Record(box);
  return box.answer;
}
