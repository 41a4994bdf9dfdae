// Message boxes: who answers (hook, $LUMIVALE_MSGBOX_ANSWER, the headless default button) and the record
// of every box.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>
#include <string>

#include "support/headless_backend.h"

namespace {
}

TEST(MessageBox, AnswersComeFromTheHookTheEnvironmentOrTheDefaultButtonAndEveryBoxIsRecorded) {
  unsetenv("LUMIVALE_MSGBOX_ANSWER");
  EXPECT_EQ(MessageBoxA(nullptr, "Can't find the resource file!", "Error!", MB_ICONERROR), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Question", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Beyond", "Default", MB_YESNO | MB_DEFBUTTON3), IDYES);  // no third button

  setenv("LUMIVALE_MSGBOX_ANSWER", "idcancel", 1);
  EXPECT_EQ(MessageBoxA(nullptr, "Line one\nsays \"two\"\\", nullptr, MB_OKCANCEL), IDCANCEL);
  setenv("LUMIVALE_MSGBOX_ANSWER", "7", 1);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_YESNO), IDNO);
  setenv("LUMIVALE_MSGBOX_ANSWER", "maybe", 1);  // not an answer: ignored with a message
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), IDOK);

  std::string seenText;  // a copy: the text lives only while the box is up
  platform::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT type) {
    seenText = text;
    return (type & MB_TYPEMASK) == MB_RETRYCANCEL ? IDRETRY : IDOK;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Hooked", "Hook", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(seenText, "Hooked");
  platform::SetMessageBoxHook(nullptr);
  unsetenv("LUMIVALE_MSGBOX_ANSWER");

  std::vector<platform::MessageBoxRecord> records = platform::ReadMessageBoxRecords();
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].caption, "Error!");
  EXPECT_EQ(records[0].text, "Can't find the resource file!");
  EXPECT_EQ(records[0].type, UINT(MB_ICONERROR));
  EXPECT_EQ(records[0].answer, IDOK);
  EXPECT_EQ(records[0].processId, GetCurrentProcessId());
  EXPECT_EQ(records[3].text, "Line one\nsays \"two\"\\");
  EXPECT_EQ(records[3].caption, "Error");  // no caption given
  EXPECT_EQ(records[6].answer, IDRETRY);
}
