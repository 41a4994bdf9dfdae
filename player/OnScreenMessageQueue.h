// Texts shown for a while over the frame, fading in and out with a black shadow; the hotkey help of
// F1 and the shell's own notices use it. One queue per process, made at first use.
#pragma once

#include "engine/core/Timer.h"

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class CachedText;

struct OnScreenMessage {
  std::string text;
  float start = 0.0f;     // message clock time at which it begins (clock at queuing + delay)
  float duration = 0.0f;  // seconds from start to its end
  float x = 0.0f;
  float y = 0.0f;
  D3DXVECTOR4 color = D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);  // alpha is the full opacity
  float scale = 1.0f;
  int opacity = 0;        // last computed, 0 to 255
};

class OnScreenMessageQueue {
public:
  static OnScreenMessageQueue& Instance();

  void Add(const std::string& text, float x, float y, const D3DXVECTOR4& color, float scale, float delay,
           float duration);
  // Removes expired messages, then queues the visible ones with their fades.
  void Draw(CachedText& text);

  float m_fFadeIn = 0.25f;
  float m_fFadeOut = 0.25f;
  float m_fShadowShiftX = 0.8f;
  float m_fShadowShiftY = 0.9f;
  CLocalTimer m_Clock;
  std::vector<OnScreenMessage> m_Messages;

private:
  OnScreenMessageQueue() = default;
};
