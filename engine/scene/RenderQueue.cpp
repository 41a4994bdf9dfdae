#include "engine/scene/RenderQueue.h"

#include <algorithm>
#include <cmath>

bool CompareRenderQueueParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
  if (a->m_nSortGroup != b->m_nSortGroup) return a->m_nSortGroup < b->m_nSortGroup;
  const float ka = std::isnan(a->m_fSortKey) ? 0.0f : a->m_fSortKey;
  const float kb = std::isnan(b->m_fSortKey) ? 0.0f : b->m_fSortKey;
  return ka < kb;
}

void RenderQueue::Add(RenderQueueObject* object) {
  for (unsigned i = 0; i < object->GetPartCount(); ++i) m_parts.push_back(object->GetPart(i));
}

void RenderQueue::Remove(RenderQueueObject* object) {
  for (unsigned i = 0; i < object->GetPartCount(); ++i) {
    RenderQueueObjectPart* part = object->GetPart(i);
    auto it = std::find(m_parts.begin(), m_parts.end(), part);
    if (it != m_parts.end()) m_parts.erase(it);
  }
}

void RenderQueue::Render() {
  for (RenderQueueObjectPart* part : m_parts) part->UpdateSortKey();
  // Stable: parts of equal keys keep their order, so the same instant draws the same picture.
  std::stable_sort(m_parts.begin(), m_parts.end(), CompareRenderQueueParts);
  for (RenderQueueObjectPart* part : m_parts) part->Render();
}
