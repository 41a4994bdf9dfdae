// The order in which drawable pieces reach the device: a flat list of parts, refreshed, sorted by
// (group, key) and drawn every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RenderQueueObjectPart {
public:
  virtual void Render() = 0;
  virtual void UpdateSortKey() = 0;

  int32_t m_nSortGroup = 0;
  float m_fSortKey = 0.0f;

protected:
  ~RenderQueueObjectPart() = default;
};

class RenderQueueObject {
public:
  virtual unsigned GetPartCount() = 0;
  virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
  ~RenderQueueObject() = default;
};

// Group ascending, then key ascending; a NaN key compares as 0 so that the order stays strict.
bool CompareRenderQueueParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

class RenderQueue {
public:
  // Appends every part; no check for parts already queued.
  void Add(RenderQueueObject* object);
  // Removes the first occurrence of each part.
  void Remove(RenderQueueObject* object);
  void Clear() { m_parts.clear(); }
  void Render();

  const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_parts; }
  size_t GetSize() const { return m_parts.size(); }

private:
  std::vector<RenderQueueObjectPart*> m_parts;
};
