// The text form of dialog templates (see dialog_template.h).
#include "platform/win32/user/dialog_template.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform {
namespace {

// One style word and the bits it ORs into the window style and the extended style.
struct StyleWord {
  const char* word;
  DWORD style;
  DWORD exStyle;
};

const StyleWord kDialogStyles[] = {
    {"caption", WS_CAPTION, 0},
    {"sysmenu", WS_SYSMENU, 0},
    {"modalframe", DS_MODALFRAME, WS_EX_DLGMODALFRAME},
    {"center", DS_CENTER, 0},
    {"toolwindow", 0, WS_EX_TOOLWINDOW},
};

const StyleWord kControlStyles[] = {
    {"tabstop", WS_TABSTOP, 0},
    {"group", WS_GROUP, 0},
    {"border", WS_BORDER, 0},
    {"staticedge", 0, WS_EX_STATICEDGE},
    {"vscroll", WS_VSCROLL, 0},
    {"notick", TBS_NOTICKS, 0},
    {"report", LVS_REPORT, 0},
    {"showselalways", LVS_SHOWSELALWAYS, 0},
    {"multiselect", 0, 0},  // a list view selects several items unless LVS_SINGLESEL
    {"noheader", LVS_NOCOLUMNHEADER, 0},
    {"nosort", LVS_NOSORTHEADER, 0},
};

// One control kind word, its kind, and the base style that the kind's window class needs.
struct KindWord {
  const char* word;
  ControlKind kind;
  DWORD style;
};

const KindWord kKinds[] = {
    {"checkbox", ControlKind::CheckBox, BS_AUTOCHECKBOX},
    {"button", ControlKind::Button, BS_PUSHBUTTON},
    {"defbutton", ControlKind::DefButton, BS_DEFPUSHBUTTON},
    {"static", ControlKind::Static, SS_LEFT},
    {"groupbox", ControlKind::GroupBox, BS_GROUPBOX},
    {"trackbar", ControlKind::Trackbar, TBS_HORZ},
    {"droplist", ControlKind::DropList, CBS_DROPDOWNLIST},
    {"listview", ControlKind::ListView, 0},
};

// Splits a line into words; a quoted text is one word (its quotes dropped, "" inside it one quote,
// \n a line break).
// `quoted` tells which words were quoted. False on an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  // Whitespace outside quotes separates words. For example `"Say ""hi""" 5` gives `Say "hi"`
  // (quoted) and `5` (unquoted). An unquoted word runs to the next whitespace, so a quote inside
  // it stays as a literal character, and a backslash followed by anything but 'n' is kept as it
  // is.
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote is checked before the closing quote, so `""` inside a text adds one
          // quote and does not end the text.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
          word += '\n';
          i += 2;
          continue;
        }
        word += line[i++];
      }
      if (!closed) return false;
      words->push_back(word);
      quoted->push_back(true);
      continue;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    words->push_back(word);
    quoted->push_back(false);
  }
  return true;
}

// Same rules as the script's number parser, but at most 7 characters, which is enough for -1 to
// 65535.
bool ParseNumber(const std::string& word, int low, int high, int* out) {
  if (word.empty() || word.size() > 7) return false;
  size_t start = word[0] == '-' ? 1 : 0;
  if (start == word.size()) return false;
  for (size_t i = start; i < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9') return false;
  long value = std::strtol(word.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = int(value);
  return true;
}

// Four numbers from words[first]: left, top, width, height in dialog units.
bool ParseRect(const std::vector<std::string>& words, size_t first, int* x, int* y, int* cx, int* cy) {
  // Each of the four numbers must be from 0 to 32767; too few words fail before any index is read.
  return words.size() >= first + 4 && ParseNumber(words[first], 0, 32767, x) &&
         ParseNumber(words[first + 1], 0, 32767, y) && ParseNumber(words[first + 2], 0, 32767, cx) &&
         ParseNumber(words[first + 3], 0, 32767, cy);
}

// Every word from `first` on must match a table word unquoted, so a quoted "caption" is unknown.
// Repeated words just OR the same bits again; `bad` gets the first unknown word.
template <size_t N>
bool ApplyStyles(const StyleWord (&table)[N], const std::vector<std::string>& words,
                 const std::vector<bool>& quoted, size_t first, DWORD* style, DWORD* exStyle,
                 std::string* bad) {
  for (size_t i = first; i < words.size(); ++i) {
    bool known = false;
    for (const StyleWord& entry : table) {
      if (!quoted[i] && words[i] == entry.word) {
        *style |= entry.style;
        *exStyle |= entry.exStyle;
        known = true;
      }
    }
    if (!known) {
      *bad = words[i];
      return false;
    }
  }
  return true;
}

}  // namespace

// The four button-like kinds share the "Button" class and differ only by the style that kKinds
// gives them.
const char* ControlClassName(ControlKind kind) {
  switch (kind) {
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::DefButton:
    case ControlKind::GroupBox: return "Button";
    case ControlKind::Static: return "Static";
    case ControlKind::Trackbar: return TRACKBAR_CLASSA;
    case ControlKind::DropList: return "ComboBox";
    case ControlKind::ListView: return WC_LISTVIEWA;
  }
  return "Static";
}

bool ParseDialogTemplate(const std::string& text, DialogTemplate* out, std::string* error) {
  // The template is built in a local, so `out` is left untouched whenever parsing fails.
  DialogTemplate result;
  bool haveHeader = false;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // `number` is captured by reference, so each failure names the line being read.
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    size_t first = line.find_first_not_of(" \t\r");
    // A line is a comment only when '#' is its first non-blank character.
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    std::vector<bool> quoted;
    // A line with a non-blank character yields at least one word unless a quote is unclosed, so
    // reading words[0] and quoted[0] below is in range.
    if (!SplitWords(line, &words, &quoted)) return fail("a text has no closing quote");
    std::string bad;
    if (!quoted[0] && words[0] == "dialog") {
      if (haveHeader) return fail("a second dialog line");
      // Checking the size first keeps quoted[1] in range.
      if (words.size() < 6 || !quoted[1]) return fail("expected: dialog \"<caption>\" <left> <top> <width> <height>");
      result.caption = words[1];
      if (!ParseRect(words, 2, &result.x, &result.y, &result.cx, &result.cy)) return fail("a position is no number");
      // The header starts from WS_POPUP | DS_SETFONT, and the listed styles are ORed onto that.
      result.style = WS_POPUP | DS_SETFONT;
      if (!ApplyStyles(kDialogStyles, words, quoted, 6, &result.style, &result.exStyle, &bad))
        return fail("unknown dialog style \"" + bad + "\"");
      haveHeader = true;
      continue;
    }
    if (!haveHeader) return fail("the dialog line must come first");
    // Exactly three words; points from 1 to 72. A font line replaces the default 8 point "MS Shell
    // Dlg", and a later font line overrides an earlier one.
    if (!quoted[0] && words[0] == "font") {
      if (words.size() != 3 || !quoted[2] || !ParseNumber(words[1], 1, 72, &result.pointSize))
        return fail("expected: font <points> \"<face>\"");
      result.font = words[2];
      continue;
    }
    DialogControl control;
    // At least seven words, so the kind, text and rectangle indices below are in range; ids from
    // -1 to 65535 are allowed.
    if (words.size() < 7 || quoted[0] || !ParseNumber(words[0], -1, 65535, &control.id))
      return fail("expected: <id> <kind> \"<text>\" <left> <top> <width> <height> [styles]");
    bool knownKind = false;
    for (const KindWord& kind : kKinds) {
      if (!quoted[1] && words[1] == kind.word) {
        control.kind = kind.kind;
        // Every control gets WS_CHILD | WS_VISIBLE plus its kind's base style, before any listed
        // styles are added.
        control.style = WS_CHILD | WS_VISIBLE | kind.style;
        knownKind = true;
      }
    }
    if (!knownKind) return fail("unknown control kind \"" + words[1] + "\"");
    if (!quoted[2]) return fail("the text must be quoted");
    control.text = words[2];
    if (!ParseRect(words, 3, &control.x, &control.y, &control.cx, &control.cy))
      return fail("a position is no number");
    // Control styles start at word 7, right after the rectangle.
    if (!ApplyStyles(kControlStyles, words, quoted, 7, &control.style, &control.exStyle, &bad))
      return fail("unknown control style \"" + bad + "\"");
    result.controls.push_back(control);
  }
  // Empty text, or text of only comments and blank lines, fails here without a line number.
  if (!haveHeader) {
    *error = "no dialog line";
    return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace platform
