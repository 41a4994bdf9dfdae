// Each core service called the way the render, scene, sound and settings code calls it.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"

#include <cstring>

TEST(CoreCrossNames, CalledAsTheOtherSubsystemsCallThem) {
  // The program log without naming a log.
  LogMessage("Adding disk storage: %s\n", "C:\\Scenes\\");
  EXPECT_NE(GetProgramLog()->GetText().find(" - Adding disk storage: C:\\Scenes\\\n"), std::string::npos);

  // DataPtr: the resource bytes in place.
  Storage::CMetaStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open("basic.xml");
  ASSERT_NE(file, nullptr);
  const char* bytes = static_cast<const char*>(file->DataPtr(file->Size()));
  EXPECT_EQ(memcmp(bytes, "<Effect Name=\"Basic\"/>", 22), 0);
  file->ReleaseData();
  storage->Close(file);

  // NodeValue::FromInt: an int entry.
  Node settings;
  settings.Get("Audio/Volume") = NodeValue::FromInt(50);
  EXPECT_EQ(settings.Get("Audio/Volume").GetKind(), 2);
  EXPECT_EQ(settings.Get("Audio/Volume").GetInt(), 50);
  settings.DeleteChildren();

  // CLocalTimer(parent, speed) over a clock this test steps.
  CGlobalDebugTimer parent;
  CLocalTimer local(&parent, 2.0f);
  for (int i = 0; i < 10; ++i) parent.Update();
  EXPECT_NEAR(local.GetTime(), 0.2, 1e-6);
  EXPECT_NEAR(local.GetDelta(), 0.02, 1e-6);

  // GetErrorName: the symbolic name of an HRESULT.
  EXPECT_STREQ(GetErrorName(E_FAIL), "E_FAIL");
  EXPECT_STREQ(GetErrorName(HRESULT(0x8123ABCD)), "Unknown");
}
