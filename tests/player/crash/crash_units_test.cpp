// The report mail and the report dialog in process: Base64, the message as libcurl reads it, the
// attachment names, the dialog's answers and the mail settings.
#include "player/CrashHandling.h"
#include "player/ReportMail.h"

#include "engine/core/SystemHelpers.h"
#include "support/log_mark.h"
#include "support/test_env.h"

#include <lumivale/dialog_testhooks.h>
#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The player's translation resource, for the shell code linked here.
WORD GetTranslationResourceId() { return 111; }

namespace {

// The multipart boundary that the two-attachment message is expected to carry; it is only ever
// compared as a whole string.
const std::string kB = "==cd42448edf10bca4640bc7d6365e1961==";

// A file of `size` bytes 0, 1, 2, ... in $LUMIVALE_HOME; its Windows path.
std::string MakeFile(const std::string& name, size_t size) {
  // Byte i is i * 7 + 1 cut to a char, so a 3-byte file holds 1, 8 and 15. The Windows form of the
  // path is returned because that is what the attachment code is handed.
  const std::string path = testenv::Home() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(char(i * 7 + 1));
  return platform::ToWindowsPath(path);
}

// Everything libcurl would read, one callback per element; `calls` counts the non-empty reads.
std::string ReadAll(CReportMail& mail, int* calls = nullptr) {
  std::string text;
  char buffer[16384];
  int count = 0;
  // Size 1 and nmemb sizeof buffer match libcurl's read call. A return of 0 ends the message, and
  // count grows only after a non-zero read, so it counts the pieces handed out.
  for (size_t n; (n = CReportMail::ReadCallback(buffer, 1, sizeof buffer, &mail)) > 0; ++count) text.append(buffer, n);
  if (calls) *calls = count;
  return text;
}

std::vector<std::string> Base64Lines(const std::string& path) {
  CReportMail mail;
  mail.AddAttachment(path, "x");
  // AddAttachment adds nothing for an empty or missing file, so an empty vector means "not
  // attached". The name "x" plays no part in the encoded lines.
  return mail.m_attachments.empty() ? std::vector<std::string>{} : mail.m_attachments[0].lines;
}

}  // namespace

TEST(Base64Encode, EncodesGroupsAndFillsTheLastOne) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xEF\xBE", "/+++"}, {std::string("\0\0", 2), "AAA="}};
  // Each 3 input bytes become 4 characters. A last group of 1 byte ends in two '=' and a last
  // group of 2 bytes in one, e.g. "foob" gives "Zm9v" + "Yg==". The expected text is streamed to
  // show which case failed.
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in.data(), c.in.size()), c.out) << c.out;
}

TEST(ReportMail, AttachmentLinesAre72CharactersWithCrLf) {
  // 54 bytes are exactly 18 groups of 3, i.e. 72 Base64 characters, which fill one line; with CR
  // LF the line is 74 long.
  const std::vector<std::string> exact = Base64Lines(MakeFile("54.bin", 54));
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].size(), 74u);
  EXPECT_EQ(exact[0].substr(72), "\r\n");

  // One byte more starts a second line of 2 characters, "==" and CR LF, 6 in all, while the first
  // line stays identical.
  const std::vector<std::string> over = Base64Lines(MakeFile("55.bin", 55));
  ASSERT_EQ(over.size(), 2u);
  EXPECT_EQ(over[0], exact[0]);  // the same first 54 bytes
  ASSERT_EQ(over[1].size(), 6u);
  EXPECT_EQ(over[1].substr(2), "==\r\n");

  // An empty file yields no lines, and a missing file yields no attachment at all.
  EXPECT_TRUE(Base64Lines(MakeFile("empty.bin", 0)).empty());
  CReportMail missing;
  missing.AddAttachment("C:\\no\\such.log", "");
  EXPECT_TRUE(missing.m_attachments.empty());
}

TEST(ReportMail, MessageWithNoneOneAndTwoAttachments) {
  const std::string dump = MakeFile("minidump.dmp", 3);  // "\x01\x08\x0F" -> "AQgP"
  const std::string log = MakeFile("Lumivale.log", 1);   // "\x01" -> "AQ=="
  const std::string head =
      "To: <r@x.example>\r\nFrom: Lumivale 3D Screensaver <Lumivale_3D_Screensaver@x.example>\r\n"
      "Subject: Crash report data\r\n";
  // Each part has type and disposition headers that both name the file, a blank line, the Base64
  // text, and three CR LF pairs before the next boundary or the end.
  auto part = [](const std::string& name, const std::string& base64) {
    return "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + base64 + "\r\n\r\n\r\n";
  };
  // No attachment leaves the headers alone. One attachment follows them directly, with no
  // multipart wrapper. Two are wrapped in multipart/mixed: each part opens with "--" plus the
  // boundary, and the message closes with the boundary and a trailing "--".
  const struct {
    std::vector<std::string> files;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{dump}, part("minidump.dmp", "AQgP")},
      {{log, dump}, "Content-Type: multipart/mixed; boundary=\"" + kB + "\"\r\n\r\n--" + kB + "\r\n" +
                        part("Lumivale.txt", "AQ==") + "--" + kB + "\r\n" + part("minidump.dmp", "AQgP") + "--" + kB +
                        "--\r\n"},
  };
  for (const auto& c : cases) {
    CReportMail mail;
    mail.AddRecipient("r@x.example");
    mail.SetSender("Lumivale_3D_Screensaver@x.example", "Lumivale 3D Screensaver");
    mail.SetSubject("Crash report data");
    // The same naming the report uses, so the .log file goes out as Lumivale.txt.
    for (const std::string& file : c.files) mail.AddAttachment(file, ReportAttachmentName(file));
    int calls = 0;
    const std::string text = ReadAll(mail, &calls);
    EXPECT_EQ(text, head + c.body) << c.files.size();
    // The buffer is large enough for every element here, so each callback returns exactly one
    // element of m_lines and the two counts agree.
    EXPECT_EQ(calls, int(mail.m_lines.size()));  // one whole element per read
    EXPECT_EQ(text.find("MIME-Version"), std::string::npos);
    EXPECT_EQ(mail.m_strRecipient, "r@x.example");
  }
  char buffer[8];
  CReportMail empty;
  // A zero element size leaves no room to write, so the callback must answer 0, which ends a
  // libcurl upload.
  EXPECT_EQ(CReportMail::ReadCallback(buffer, 0, 8, &empty), 0u);
}

TEST(ReportMail, AttachmentNames) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\Windows\\SysWOW64\\Lumivale.log", "Lumivale.txt"},
               {"C:\\Logs\\LUMIVALE.LOG", "LUMIVALE.LOG"},
               {"C:\\Temp\\minidump.dmp", "minidump.dmp"},
               {".\\minidump.dmp", "minidump.dmp"},
               {"plain.log", "plain.txt"},
               {"C:\\old.log\\a.log.bak", "a.log.bak"}};
  // Only a lower-case ".log" ending of the file name becomes ".txt". "LOG" stays as it is, and
  // ".log" in a folder name or before another extension does not count. The folder part is always
  // dropped.
  for (const auto& c : cases) EXPECT_EQ(ReportAttachmentName(c.path), c.name) << c.path;
}

TEST(ReportMail, SettingsDefaultsAndChecks) {
  const char key[] = "Software\\Quenvardis";
  const struct {
    const char* value;  // the setting
    const char* text;   // its text
    bool logged;        // one "Bad report mail setting" line, and the default
  } cases[] = {{"ReportMailServer", "smtps://mail.example:465", false},
               {"ReportMailServer", "SMTP://mail.example", false},
               {"ReportMailServer", "http://mail.example", true},
               {"ReportMailServer", "mail.example:25", true},
               {"ReportMailTimeout", "1", false},
               {"ReportMailTimeout", "600", false},
               {"ReportMailTimeout", "0", true},
               {"ReportMailTimeout", "601", true},
               {"ReportMailTimeout", "30s", true},
               {"ReportMailRecipient", "ops@example.org", false}};
  const ReportMailSettings defaults;
  EXPECT_EQ(defaults.server, "smtp://mail.lumivale.example:587");
  // This is read before any case writes the registry, so it is the built-in recipient.
  EXPECT_EQ(ReadReportMailSettings().recipient, "crash-reports@lumivale.example");
  for (const auto& c : cases) {
    // Each case writes one value under HKLM and removes it at the end of the loop, so every case
    // sees the defaults for the other settings.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, c.value, c.text, true), S_OK);
    testlog::LogMark mark;
    const ReportMailSettings s = ReadReportMailSettings();
    EXPECT_EQ(testlog::CountOf(mark.Since(), "Bad report mail setting"), c.logged ? 1 : 0) << c.text;
    const std::string name = c.value;
    if (name == "ReportMailServer") {
      EXPECT_EQ(s.server, c.logged ? defaults.server : c.text);
    } else if (name == "ReportMailTimeout") {
      EXPECT_EQ(s.timeoutSeconds, c.logged ? defaults.timeoutSeconds : std::atol(c.text));
    } else {
      EXPECT_EQ(s.recipient, c.text);
    }
    RegRemoveValue(HKEY_LOCAL_MACHINE, key, c.value, true);
  }
}

TEST(ErrorReportDialog, AnswersAndTexts) {
  // The headless back end lets the dialog run with no display.
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  const struct {
    const char* script;
    bool closeBox;
    INT_PTR result;
  } cases[] = {{"199: click 202", false, 202}, {"199: click 200", false, 200}, {"", false, 200}, {"", true, 200}};
  for (const auto& c : cases) {
    setenv("LUMIVALE_DIALOG_SCRIPT", c.script, 1);
    // The script is read from the environment only on reload, so the variable is set first.
    platform::ReloadDialogScript();
    std::string texts;
    bool centred = false;
    // The hook runs while the dialog initialises. It collects the texts of controls 202, 200, 201
    // and 203 in that order and checks the position; it captures by reference, so results land in
    // texts and centred.
    platform::SetDialogInitHook([&](HWND dialog, int) {
      char text[512] = {};
      for (int id : {202, 200, 201, 203}) {
        GetDlgItemTextA(dialog, id, text, sizeof text);
        texts += std::string(text) + "|";
      }
      RECT rect = {};
      GetWindowRect(dialog, &rect);
      // Centred means the left edge equals half the screen width minus half the window width,
      // using integer division. For example, a 400-pixel dialog on a 1024-pixel screen sits at 512
      // - 200 = 312.
      centred = rect.left == GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2 &&
                rect.top == GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2;
      // A WM_CLOSE sent from inside the hook stands for the close box.
      if (c.closeBox) SendMessageA(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(199), nullptr, ErrorReportDlgProc, 0),
              c.result)
        << c.script << c.closeBox;
    EXPECT_EQ(texts,
              "Send Error Report|Don't send|This 3D screensaver has encountered a problem\nand needs to close. We are "
              "sorry for the inconvenience.|We have created an error report that you can send to us.\nWe will treat "
              "this report as confidencial and anonymous.\nPlease tell Quenvardis about this problem.|");
    EXPECT_TRUE(centred);
  }
  // The hook and the script are process-wide, so they are cleared for later tests.
  platform::SetDialogInitHook(nullptr);
  unsetenv("LUMIVALE_DIALOG_SCRIPT");
}
