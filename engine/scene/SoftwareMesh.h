// The vertex-animation frames of a geometry object: per mesh and frame, each vertex's position and
// normal (24 bytes), blended into the drawable mesh's vertex slice. Never drawn; holds no device
// resource. Shared through the intrusive count of RefCounter.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <vector>

#include "engine/core/RefCounter.h"

namespace ScenePack {
class Mesh;
}

struct SoftwareVertex {
  float position[3];
  float normal[3];
};

class SoftwareMesh : public RefCounter {
public:
  // The first 24 bytes of every vertex, in file order; nothing of data that IsUsable refuses.
  explicit SoftwareMesh(const ScenePack::Mesh& data);
  ~SoftwareMesh() override;

  // Frame data must start every vertex with position and normal and hold exactly its count of
  // vertices, else blending it would read other bytes or past its end.
  static bool IsUsable(const ScenePack::Mesh& data);

  const SoftwareVertex* GetVertices() const { return m_vertices.data(); }
  size_t GetVertexCount() const { return m_vertices.size(); }

  std::vector<SoftwareVertex> m_vertices;
};

typedef boost::intrusive_ptr<SoftwareMesh> SoftwareMeshPtr;
