// Face and vertex ordering for the post-transform vertex cache. The face order is Tom Forsyth's
// "Linear-Speed Vertex Cache Optimisation" (2006): vertices score by their place in a simulated LRU
// cache and by how few triangles still use them; the next triangle is the best-scoring one among
// those touching the cache, else the best remaining one.
#include <d3dx9mesh.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kCacheSize = 32;
constexpr float kLastTriangleScore = 0.75f;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;

bool ReadIndices(LPCVOID indices, UINT faces, UINT vertices, BOOL indices32, std::vector<uint32_t>* out) {
  if (!indices || faces == 0 || vertices == 0) return false;
  out->resize(static_cast<size_t>(faces) * 3);
  for (size_t i = 0; i < out->size(); ++i) {
    const uint32_t value = indices32 ? static_cast<const uint32_t*>(indices)[i] : static_cast<const uint16_t*>(indices)[i];
    if (value >= vertices) return false;
    (*out)[i] = value;
  }
  return true;
}

float VertexScore(int cachePosition, int remaining) {
  if (remaining == 0) return -1.0f;
  float score = 0.0f;
  if (cachePosition >= 0) {
    if (cachePosition < 3) {
      score = kLastTriangleScore;
    } else {
      const float scaler = 1.0f / (kCacheSize - 3);
      score = std::pow(1.0f - (cachePosition - 3) * scaler, kCacheDecayPower);
    }
  }
  return score + kValenceBoostScale * std::pow(static_cast<float>(remaining), -kValenceBoostPower);
}

}  // namespace

HRESULT WINAPI D3DXOptimizeFaces(LPCVOID pIndices, UINT NumFaces, UINT NumVertices, BOOL Indices32Bit,
                                 DWORD* pFaceRemap) {
  std::vector<uint32_t> indices;
  if (!pFaceRemap || !ReadIndices(pIndices, NumFaces, NumVertices, Indices32Bit, &indices)) return D3DERR_INVALIDCALL;

  // Triangles of each vertex, as one packed list.
  std::vector<uint32_t> start(NumVertices + 1, 0);
  for (uint32_t v : indices) ++start[v + 1];
  for (UINT v = 0; v < NumVertices; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> adjacency(indices.size());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < indices.size(); ++i) adjacency[fill[indices[i]]++] = static_cast<uint32_t>(i / 3);
  std::vector<int> remaining(NumVertices);
  for (UINT v = 0; v < NumVertices; ++v) remaining[v] = static_cast<int>(start[v + 1] - start[v]);

  std::vector<int> cachePosition(NumVertices, -1);
  std::vector<float> vertexScore(NumVertices);
  for (UINT v = 0; v < NumVertices; ++v) vertexScore[v] = VertexScore(-1, remaining[v]);
  std::vector<float> triangleScore(NumFaces);
  std::vector<bool> added(NumFaces, false);
  for (UINT f = 0; f < NumFaces; ++f)
    triangleScore[f] = vertexScore[indices[f * 3]] + vertexScore[indices[f * 3 + 1]] + vertexScore[indices[f * 3 + 2]];

  std::vector<uint32_t> cache;
  cache.reserve(kCacheSize + 3);
  int best = -1;
  float bestScore = -1.0f;
  for (UINT f = 0; f < NumFaces; ++f) {
    if (triangleScore[f] > bestScore) {
      bestScore = triangleScore[f];
      best = static_cast<int>(f);
    }
  }
  UINT scan = 0;
  for (UINT out = 0; out < NumFaces; ++out) {
    if (best < 0) {
      // Nothing touches the cache: take the best remaining triangle.
      bestScore = -1.0f;
      for (UINT f = scan; f < NumFaces; ++f) {
        if (added[f]) continue;
        if (triangleScore[f] > bestScore) {
          bestScore = triangleScore[f];
          best = static_cast<int>(f);
        }
      }
      while (scan < NumFaces && added[scan]) ++scan;
    }
    const uint32_t face = static_cast<uint32_t>(best);
    pFaceRemap[out] = face;
    added[face] = true;

    std::vector<uint32_t> next;
    next.reserve(kCacheSize + 3);
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = indices[face * 3 + k];
      next.push_back(v);
      --remaining[v];
      // Take the face out of the vertex's live list.
      for (uint32_t a = start[v]; a < start[v] + static_cast<uint32_t>(remaining[v]) + 1; ++a) {
        if (adjacency[a] == face) {
          std::swap(adjacency[a], adjacency[start[v] + static_cast<uint32_t>(remaining[v])]);
          break;
        }
      }
    }
    for (uint32_t v : cache) {
      if (v != next[0] && v != next[1] && v != next[2]) next.push_back(v);
    }
    for (size_t i = kCacheSize; i < next.size(); ++i) cachePosition[next[i]] = -1;
    if (next.size() > static_cast<size_t>(kCacheSize)) {
      for (size_t i = kCacheSize; i < next.size(); ++i) vertexScore[next[i]] = VertexScore(-1, remaining[next[i]]);
      next.resize(kCacheSize);
    }
    cache.swap(next);
    for (size_t i = 0; i < cache.size(); ++i) {
      cachePosition[cache[i]] = static_cast<int>(i);
      vertexScore[cache[i]] = VertexScore(static_cast<int>(i), remaining[cache[i]]);
    }
    best = -1;
    bestScore = -1.0f;
    for (uint32_t v : cache) {
      for (uint32_t a = start[v]; a < start[v] + static_cast<uint32_t>(remaining[v]); ++a) {
        const uint32_t f = adjacency[a];
        const float score =
            vertexScore[indices[f * 3]] + vertexScore[indices[f * 3 + 1]] + vertexScore[indices[f * 3 + 2]];
        triangleScore[f] = score;
        if (score > bestScore) {
          bestScore = score;
          best = static_cast<int>(f);
        }
      }
    }
  }
  return D3D_OK;
}

HRESULT WINAPI D3DXOptimizeVertices(LPCVOID pIndices, UINT NumFaces, UINT NumVertices, BOOL Indices32Bit,
                                    DWORD* pVertexRemap) {
  std::vector<uint32_t> indices;
  if (!pVertexRemap || !ReadIndices(pIndices, NumFaces, NumVertices, Indices32Bit, &indices)) return D3DERR_INVALIDCALL;
  const DWORD unset = 0xFFFFFFFF;
  for (UINT v = 0; v < NumVertices; ++v) pVertexRemap[v] = unset;
  DWORD next = 0;
  for (uint32_t v : indices) {
    if (pVertexRemap[v] == unset) pVertexRemap[v] = next++;
  }
  for (UINT v = 0; v < NumVertices; ++v) {
    if (pVertexRemap[v] == unset) pVertexRemap[v] = next++;
  }
  return D3D_OK;
}
