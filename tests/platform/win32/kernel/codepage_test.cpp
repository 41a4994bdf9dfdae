// Code page conversions with Windows semantics: counts, size queries, small buffers, default characters.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/testhooks.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// "Привет, мир!" in its three forms.
const char kCyr1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!";
const char kCyrUtf8[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!";
const WCHAR kCyrWide[] = u"Привет, мир!";
constexpr int kCyrChars = 12;

TEST(CodePage, CyrillicRoundTripsThrough1251AndUtf8) {
  struct Case {
    UINT codePage;
    const char* bytes;
    int byteCount;  // with the terminator
  };
  const Case cases[] = {{1251, kCyr1251, int(sizeof kCyr1251)}, {CP_UTF8, kCyrUtf8, int(sizeof kCyrUtf8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    // To UTF-16: -1 counts the terminator; a size query gives the same count.
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes, -1, nullptr, 0), kCyrChars + 1);
    WCHAR wide[64];
    ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes, -1, wide, 64), kCyrChars + 1);
    EXPECT_EQ(std::u16string(wide), std::u16string(kCyrWide));
    // Back to bytes.
    EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, kCyrWide, -1, nullptr, 0, nullptr, nullptr), c.byteCount);
    char bytes[64];
    ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, kCyrWide, -1, bytes, 64, nullptr, nullptr), c.byteCount);
    EXPECT_EQ(std::string(bytes), std::string(c.bytes));
  }
  // 1251 -> UTF-16 -> UTF-8 gives the UTF-8 text, with no default character used.
  WCHAR wide[64];
  char utf8[64];
  MultiByteToWideChar(1251, 0, kCyr1251, -1, wide, 64);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 64, nullptr, nullptr), int(sizeof kCyrUtf8));
  EXPECT_STREQ(utf8, kCyrUtf8);
  BOOL used = TRUE;
  char back[64];
  ASSERT_EQ(WideCharToMultiByte(1251, 0, wide, -1, back, 64, nullptr, &used), int(sizeof kCyr1251));
  EXPECT_FALSE(used);
  EXPECT_STREQ(back, kCyr1251);
}

TEST(CodePage, EveryByteOfTheSingleByteCodePagesRoundTrips) {
  for (UINT cp : {1251u, 1252u}) {
    char all[256];
    for (int i = 0; i < 256; ++i) all[i] = char(i);
    WCHAR wide[256];
    ASSERT_EQ(MultiByteToWideChar(cp, 0, all, 256, wide, 256), 256);
    char back[256];
    BOOL used = TRUE;
    ASSERT_EQ(WideCharToMultiByte(cp, 0, wide, 256, back, 256, nullptr, &used), 256);
    EXPECT_FALSE(used) << cp;
    EXPECT_EQ(std::string(back, 256), std::string(all, 256)) << cp;
  }
}

TEST(CodePage, ExplicitLengthsWriteNoTerminator) {
  WCHAR wide[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  ASSERT_EQ(MultiByteToWideChar(1251, 0, kCyr1251, 3, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 4), u"При" + std::u16string(1, u'x'));
  char bytes[8] = "xxxxxxx";
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, kCyrWide, 2, bytes, 8, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(bytes, 5), "\xD0\x9F\xD1\x80x");
}

TEST(CodePage, TooSmallBufferFails) {
  WCHAR wide[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1251, 0, kCyr1251, -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  char bytes[kCyrChars * 2];  // the terminator does not fit
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kCyrWide, -1, bytes, int(sizeof kCyrUtf8) - 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, MissingCharactersBecomeTheDefaultCharacter) {
  struct Case {
    UINT codePage;
    const WCHAR* text;
    const char* defaultChar;
    const char* expected;
    BOOL used;
  };
  const Case cases[] = {
      {1252, u"Жé€", nullptr, "?\xE9\x80", TRUE},   // no Cyrillic in 1252
      {1251, u"Жé€", nullptr, "\xC6?\x88", TRUE},   // no é in 1251; the euro sits elsewhere
      {1252, u"aЖb", "*", "a*b", TRUE},              // the caller's default character
      {1251, u"a\U0001F600b", nullptr, "a?b", TRUE}, // a surrogate pair is one character
      {1252, u"plain", nullptr, "plain", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char out[16] = {};
    BOOL used = 2;
    int n = WideCharToMultiByte(c.codePage, 0, c.text, -1, out, 16, c.defaultChar, &used);
    EXPECT_EQ(n, int(std::string(c.expected).size()) + 1);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(used, c.used);
  }
}

TEST(CodePage, Utf8SurrogatesAndBrokenInput) {
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", -1, wide, 8), 3);
  EXPECT_EQ(wide[0], 0xD83D);
  EXPECT_EQ(wide[1], 0xDE00);
  char utf8[8];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 8, nullptr, nullptr), 5);
  EXPECT_STREQ(utf8, "\xF0\x9F\x98\x80");
  // A lone surrogate becomes U+FFFD on the way out.
  const WCHAR lone[] = {0xD800, u'a', 0};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, utf8, 8, nullptr, nullptr), 5);
  EXPECT_STREQ(utf8, "\xEF\xBF\xBD" "a");
  // Broken sequences become U+FFFD, or fail the call when asked to.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF\xD0", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"a\uFFFD\uFFFD");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\x80", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, InvalidArguments) {
  WCHAR wide[8];
  char bytes[8];
  BOOL used;
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SetLastError(0);  // UTF-8 has no default character
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, bytes, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Sets LC_ALL, LC_CTYPE and LANG (null: unset) for a test and puts them back afterwards.
class LocaleGuard {
 public:
  LocaleGuard(const char* all, const char* ctype, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(kNames[i], i == 0 ? all : i == 1 ? ctype : lang);
    }
  }
  ~LocaleGuard() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(CodePage, AnsiCodePageIs1252UnlessSet) {
  LocaleGuard english(nullptr, nullptr, "en_US.UTF-8");
  EXPECT_EQ(GetACP(), 1252u);
  WCHAR wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC0", -1, wide, 4), 2);
  EXPECT_EQ(wide[0], 0x00C0);
  platform::SetAnsiCodePage(1251);
  EXPECT_EQ(GetACP(), 1251u);
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC0", -1, wide, 4), 2);
  EXPECT_EQ(wide[0], 0x0410);
  platform::SetAnsiCodePage(0);
}

TEST(CodePage, AnsiCodePageFollowsTheLocaleAsTheSystemLocaleAndTheTestHookWins) {
  const struct {
    const char* all;
    const char* ctype;
    const char* lang;
    UINT codePage;
  } kCases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", 1251}, {nullptr, nullptr, "uk_UA", 1251},
      {nullptr, nullptr, "be_BY.UTF-8", 1251}, {nullptr, nullptr, "bg_BG", 1251},
      {nullptr, nullptr, "sr_RS@latin", 1251}, {nullptr, nullptr, "de_DE.UTF-8", 1252},
      {nullptr, nullptr, "rue_UA", 1252},      {nullptr, nullptr, nullptr, 1252},
      {nullptr, nullptr, "C", 1252},           {nullptr, "ru_RU.UTF-8", "de_DE", 1251},
      {"de_DE.UTF-8", "ru_RU.UTF-8", "ru_RU", 1252}, {"", "", "bg_BG", 1251},
  };
  for (const auto& c : kCases) {
    LocaleGuard locale(c.all, c.ctype, c.lang);
    EXPECT_EQ(GetACP(), c.codePage) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                    << (c.lang ? c.lang : "-");
  }
  LocaleGuard russian(nullptr, nullptr, "ru_RU.UTF-8");
  WCHAR wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC0", -1, wide, 4), 2);
  EXPECT_EQ(wide[0], 0x0410);
  platform::SetAnsiCodePage(1252);
  EXPECT_EQ(GetACP(), 1252u);
  platform::SetAnsiCodePage(0);
  EXPECT_EQ(GetACP(), 1251u);
}

}  // namespace
