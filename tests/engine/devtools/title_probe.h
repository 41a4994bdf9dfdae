// An ImGui window for the host's pixel tests: a fixed-size body, and where its title bar is and which
// colour the style gives it, noted while it draws.
#pragma once

#include "engine/devtools/ObjectList.h"

#include <d3d9.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

class TitleProbe : public ImGuiWindowInterface {
public:
  void Draw() override {
    ImGui::Dummy(ImVec2(200.0f, 80.0f));
    pos = ImGui::GetWindowPos();
    size = ImGui::GetWindowSize();
    titleHeight = ImGui::GetFrameHeight();
    const ImVec4& c = ImGui::GetStyle().Colors[ImGui::IsWindowFocused() ? ImGuiCol_TitleBgActive : ImGuiCol_TitleBg];
    title = D3DCOLOR_COLORVALUE(c.x, c.y, c.z, 1.0f);
  }
  std::string GetTitle() override { return "Probe"; }
  // A client point right of the title text, half way down the bar.
  int TitleX() const { return int(pos.x + size.x - 12.0f); }
  int TitleY() const { return int(pos.y + titleHeight / 2.0f); }

  ImVec2 pos, size;
  float titleHeight = 0.0f;
  D3DCOLOR title = 0;
};

// The host's clear colour.
constexpr D3DCOLOR kHostClearColour = D3DCOLOR_XRGB(0x20, 0x20, 0x28);

// Each of red, green and blue within `tolerance` of the other colour's.
inline ::testing::AssertionResult NearColour(D3DCOLOR got, D3DCOLOR want, int tolerance = 2) {
  for (int shift : {0, 8, 16}) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << (got & 0xFFFFFF) << " vs 0x" << (want & 0xFFFFFF);
  }
  return ::testing::AssertionSuccess();
}
