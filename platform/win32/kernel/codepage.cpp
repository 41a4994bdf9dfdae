// Code page conversions: MultiByteToWideChar / WideCharToMultiByte / GetACP.
//
//   - code pages: 1252 and 1251 from our own tables (the upper halves; the lower half is ASCII),
//     UTF-8, and CP_ACP / CP_THREAD_ACP standing for the ANSI code page (from the locale, as Windows
//     takes it from the system locale, unless a test sets it)
//   - Windows semantics: length -1 = zero-terminated input, terminator counted; output size 0 =
//     size query; ERROR_INSUFFICIENT_BUFFER when the output is too small; characters a code page
//     lacks become its default character ('?' or lpDefaultChar) and set *lpUsedDefaultChar.
//     No "best fit" replacements: a missing character is always the default character.
#include <windows.h>
#include <lumivale/testhooks.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<unsigned> g_ansiCodePage{0};  // 0: follow the locale

// The ANSI code page of the locale: LC_ALL, else LC_CTYPE, else LANG; Cyrillic languages use 1251.
UINT LocaleCodePage() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale && *locale) break;
  }
  if (!locale) return 1252;
  std::string language(locale, std::strcspn(locale, "_.@"));
  for (const char* cyrillic : {"ru", "uk", "be", "bg", "sr"})
    if (language == cyrillic) return 1251;
  return 1252;
}

UINT AnsiCodePage() {
  UINT chosen = g_ansiCodePage.load(std::memory_order_relaxed);
  return chosen ? chosen : LocaleCodePage();
}

// Bytes 0x80..0xFF. Bytes a code page leaves undefined map to the C1 control of the same value,
// as Windows maps them, so every byte converts both ways.
const char16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

const char16_t* HighHalfOf(UINT codePage) {
  switch (codePage) {
    case 1252: return kCp1252High;
    case 1251: return kCp1251High;
    default: return nullptr;
  }
}

UINT ResolveCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_THREAD_ACP ? AnsiCodePage() : codePage;
}

bool IsSupported(UINT codePage) { return codePage == CP_UTF8 || HighHalfOf(codePage) != nullptr; }

// Writes units into an optional buffer and counts them; remembers overflow.
template <typename T>
struct Sink {
  T* out;
  int capacity;  // 0: count only
  int count = 0;
  bool overflow = false;

  void Put(T v) {
    if (capacity > 0) {
      if (count >= capacity) {
        overflow = true;
        return;
      }
      out[count] = v;
    }
    ++count;
  }
};

template <typename T>
int Finish(const Sink<T>& sink) {
  if (sink.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return sink.count;
}

// ---- UTF-8 -> UTF-16 ----
// Ill-formed sequences (stray continuation bytes, overlong forms, surrogates, values past
// U+10FFFF, cut-off sequences) become U+FFFD, one per maximal bad part, or fail the call with
// MB_ERR_INVALID_CHARS.
bool DecodeUtf8(const unsigned char* s, int n, bool strict, Sink<WCHAR>& sink) {
  int i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      sink.Put(WCHAR(c));
      ++i;
      continue;
    }
    int extra;
    unsigned cp, lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      if (strict) return false;
      sink.Put(0xFFFD);
      ++i;
      continue;
    }
    int j = 1;
    for (; j <= extra && i + j < n; ++j) {
      unsigned b = s[i + j];
      unsigned minB = j == 1 ? lo : 0x80, maxB = j == 1 ? hi : 0xBF;
      if (b < minB || b > maxB) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (j <= extra) {  // broken or cut-off sequence: replace what was read
      if (strict) return false;
      sink.Put(0xFFFD);
      i += j;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink.Put(WCHAR(0xD800 + (cp >> 10)));
      sink.Put(WCHAR(0xDC00 + (cp & 0x3FF)));
    } else {
      sink.Put(WCHAR(cp));
    }
    i += extra + 1;
  }
  return true;
}

// ---- UTF-16 -> UTF-8 ----
// A lone surrogate becomes U+FFFD.
void EncodeUtf8(const WCHAR* s, int n, Sink<char>& sink) {
  for (int i = 0; i < n; ++i) {
    unsigned cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unsigned(s[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      sink.Put(char(cp));
    } else if (cp < 0x800) {
      sink.Put(char(0xC0 | (cp >> 6)));
      sink.Put(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      sink.Put(char(0xE0 | (cp >> 12)));
      sink.Put(char(0x80 | ((cp >> 6) & 0x3F)));
      sink.Put(char(0x80 | (cp & 0x3F)));
    } else {
      sink.Put(char(0xF0 | (cp >> 18)));
      sink.Put(char(0x80 | ((cp >> 12) & 0x3F)));
      sink.Put(char(0x80 | ((cp >> 6) & 0x3F)));
      sink.Put(char(0x80 | (cp & 0x3F)));
    }
  }
}

// The byte for a UTF-16 unit in a single-byte code page, or -1 when the page lacks it.
int SingleByteOf(const char16_t* high, WCHAR w) {
  if (w < 0x80) return int(w);
  for (int i = 0; i < 128; ++i)
    if (high[i] == w) return 0x80 + i;
  return -1;
}

}  // namespace

namespace platform {
void SetAnsiCodePage(unsigned codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }
}  // namespace platform

UINT GetACP() { return AnsiCodePage(); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  UINT cp = ResolveCodePage(CodePage);
  if (!IsSupported(cp) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cbMultiByte == -1 ? int(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  Sink<WCHAR> sink{lpWideCharStr, cchWideChar};
  if (cp == CP_UTF8) {
    if (!DecodeUtf8(s, n, (dwFlags & MB_ERR_INVALID_CHARS) != 0, sink)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const char16_t* high = HighHalfOf(cp);
    for (int i = 0; i < n; ++i) sink.Put(s[i] < 0x80 ? WCHAR(s[i]) : WCHAR(high[s[i] - 0x80]));
  }
  return Finish(sink);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  (void)dwFlags;  // WC_NO_BEST_FIT_CHARS is what we always do
  UINT cp = ResolveCodePage(CodePage);
  bool utf8 = cp == CP_UTF8;
  if (!IsSupported(cp) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || (utf8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cchWideChar;
  if (n == -1) {
    n = 0;
    while (lpWideCharStr[n]) ++n;
    ++n;
  }
  Sink<char> sink{lpMultiByteStr, cbMultiByte};
  if (utf8) {
    EncodeUtf8(lpWideCharStr, n, sink);
  } else {
    const char16_t* high = HighHalfOf(cp);
    char defaultChar = lpDefaultChar ? lpDefaultChar[0] : '?';
    bool usedDefault = false;
    for (int i = 0; i < n; ++i) {
      WCHAR w = lpWideCharStr[i];
      int b = SingleByteOf(high, w);
      if (b < 0) {
        // A surrogate pair is one character and gets one default character.
        if (w >= 0xD800 && w <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
            lpWideCharStr[i + 1] <= 0xDFFF)
          ++i;
        usedDefault = true;
        sink.Put(defaultChar);
      } else {
        sink.Put(char(b));
      }
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  }
  return Finish(sink);
}
