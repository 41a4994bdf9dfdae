#include "player/OnScreenMessageQueue.h"

#include "engine/render/CachedText.h"

OnScreenMessageQueue& OnScreenMessageQueue::Instance() {
  static OnScreenMessageQueue* s_pQueue = new OnScreenMessageQueue();  // lives until the process ends
  return *s_pQueue;
}

void OnScreenMessageQueue::Add(const std::string& text, float x, float y, const D3DXVECTOR4& color, float scale,
                               float delay, float duration) {
  OnScreenMessage message;
  message.text = text;
  message.start = float(m_Clock.GetTime()) + delay;
  message.duration = duration;
  message.x = x;
  message.y = y;
  message.color = color;
  message.scale = scale;
  message.opacity = 0;
  m_Messages.push_back(message);
}

void OnScreenMessageQueue::Draw(CachedText& text) {
  const float now = float(m_Clock.GetTime());
  // The message that moves into a freed place is looked at by the next call.
  for (size_t i = 0; i < m_Messages.size(); ++i)
    if (m_Messages[i].duration < now - m_Messages[i].start) m_Messages.erase(m_Messages.begin() + long(i));

  for (OnScreenMessage& message : m_Messages) {
    const float age = now - message.start;
    if (!(age > 0.0f && age < message.duration)) continue;
    float opacity = message.color.w;
    if (age < m_fFadeIn) opacity = opacity * age / m_fFadeIn;
    if (age > message.duration - m_fFadeOut) opacity = opacity * (message.duration - age) / m_fFadeOut;
    message.opacity = int(opacity * 255.0f);
    text.AddText(message.text, D3DXVECTOR2(message.x, message.y), D3DXVECTOR4(0.0f, 0.0f, 0.0f, opacity),
                 message.scale);
    text.AddText(message.text, D3DXVECTOR2(message.x - m_fShadowShiftX, message.y - m_fShadowShiftY),
                 D3DXVECTOR4(message.color.x, message.color.y, message.color.z, opacity), message.scale);
  }
}
