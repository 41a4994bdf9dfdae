// The searches over the node grid: breadth-first paths with backtracking and thinning, start and
// nearest nodes for points, random nodes in a distance band, reachability and line-of-sight smoothing.
#include "engine/scripting/RegularNet.h"

#include "engine/core/Log.h"

#include <crtrand.h>

#include <algorithm>
#include <cmath>

namespace {

// Straight 3-D distance, used by the thinning in FindPath and by SmoothPath.
float Distance(const NetNode* a, const NetNode* b) {
  const D3DXVECTOR3 offset = a->GetPosition() - b->GetPosition();
  return D3DXVec3Length(&offset);
}

}  // namespace

bool RegularNet::FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool smooth) {
  // A start equal to the goal is refused here; FindPathFromPoint answers that case itself.
  if (!start || !goal || start == goal) return false;
  m_bFound = false;
  if (m_bWavesReset) {
    // Setting back only these is enough because every node whose wave this function changes is
    // pushed onto m_WavedNodes.
    for (NetNode* node : m_WavedNodes) node->wave = NetNode::kUnvisited;
  } else {
    for (std::vector<NetNode*>* row : m_Grid) {
      for (NetNode* node : *row) {
        if (node) node->wave = NetNode::kUnvisited;
      }
    }
    m_bWavesReset = true;
  }
  m_WavedNodes.clear();
  m_pFront->clear();
  m_pNextFront->clear();
  m_pFront->push_back(start);
  // The start gets kStart rather than 0, and the walk back stops on any link to the start, so the
  // wave-1 nodes never look for a wave 0.
  start->wave = NetNode::kStart;
  m_WavedNodes.push_back(start);

  // Breadth-first: each pass expands the whole front and gives newly reached nodes the pass
  // number, so a node's wave is its link count from the start; the start's neighbours get 1, their
  // unvisited neighbours 2.
  for (int32_t wave = 1; !m_pFront->empty() && !m_bFound; ++wave) {
    for (size_t f = 0; f < m_pFront->size() && !m_bFound; ++f) {
      for (const NetLink& link : (*m_pFront)[f]->links) {
        NetNode* target = link.target;
        if (target->wave != NetNode::kUnvisited) continue;
        target->wave = wave;
        m_WavedNodes.push_back(target);
        m_pNextFront->push_back(target);
        // The search ends at the first discovery of the goal; the rest of the front is not
        // expanded.
        if (target == goal) {
          m_bFound = true;
          break;
        }
      }
    }
    if (m_bFound) {
      m_pFront->clear();
      m_pNextFront->clear();
      break;
    }
    // Swapping the two pointers reuses both buffers without copying.
    std::swap(m_pFront, m_pNextFront);
    m_pNextFront->clear();
  }
  if (!m_bFound) return false;

  // Back along falling wave numbers: the cheapest link into the previous wave, the first of equals.
  const size_t first = path.size();
  path.push_back(goal);
  NetNode* current = goal;
  for (;;) {
    NetNode* candidate = nullptr;
    float best = 0.0f;
    bool reachedStart = false;
    for (const NetLink& link : current->links) {
      // A direct link to the start ends the walk at once, even when a cheaper link into the
      // previous wave exists.
      if (link.target == start) {
        reachedStart = true;
        break;
      }
      // With BuildLinks costs this prefers nodes with more neighbours, steering the path away from
      // edges and holes.
      if (link.target->wave == current->wave - 1 && (!candidate || link.cost < best)) {
        candidate = link.target;
        best = link.cost;
      }
    }
    if (reachedStart) break;
    // Links are symmetric, so this cannot happen on a net built by BuildLinks; a hand-made one may.
    if (!candidate) {
      path.resize(first);
      return false;
    }
    path.push_back(candidate);
    current = candidate;
  }
  path.push_back(start);
  // The route was collected goal first; reversing only the appended part makes it run start to
  // goal.
  std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
  if (!smooth) return true;

  // Thinning: drop a node when the one after it is still close to the last node kept.
  const float reach = 1.5f * (m_fCellWidth + m_fCellHeight);
  const size_t count = path.size();
  size_t kept = first;  // index of the last kept node, already in place
  size_t x = first + 1;
  while (x + 1 < count) {
    // Example: for a route A, B, C, D where C lies within reach of A, B is dropped and D is then
    // measured from A; the start and the goal are always kept.
    if (Distance(path[kept], path[x + 1]) < reach) {
      ++x;
      continue;
    }
    path[++kept] = path[x];
    ++x;
  }
  path[++kept] = path[count - 1];
  path.resize(kept + 1);
  return true;
}

bool RegularNet::FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool smooth) {
  NetNode* start = GetStartNode(point, goal);
  if (!start) return false;
  // The chosen corner can be the goal itself; the path is then just the goal and counts as found.
  if (start == goal) {
    path.push_back(goal);
    return true;
  }
  return FindPath(start, goal, path, smooth);
}

NetNode* RegularNet::GetStartNode(const D3DXVECTOR3& point, NetNode* goal) {
  if (!goal) return nullptr;
  int r = 0, c = 0;
  if (!CellOf(point, &r, &c)) return nullptr;
  const D3DXVECTOR3 toGoal = goal->GetPosition() - point;
  // A point exactly on the goal gives no direction, so there is no start node.
  if (toGoal.x == 0.0f && toGoal.y == 0.0f && toGoal.z == 0.0f) return nullptr;
  const float goalSquared = D3DXVec3LengthSq(&toGoal);
  // The corners go round the cell; the one whose direction from the point best matches the
  // direction to the goal wins, later corners winning ties. Example: point (1, 1), corners at (0,
  // 0), (2, 0), (2, 2), (0, 2), goal (10, 1), all at z 0: both right-hand corners give about
  // 0.707, so (2, 2) is chosen.
  NetNode* const corners[4] = {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1), GetNode(r + 1, c)};
  NetNode* best = nullptr;
  float bestCos = 0.0f;
  for (NetNode* corner : corners) {
    if (!corner) continue;
    const D3DXVECTOR3 v = corner->GetPosition() - point;
    // A point on a corner returns it, which also avoids a zero length in the division.
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return corner;
    const float cosine = D3DXVec3Dot(&v, &toGoal) / std::sqrt(D3DXVec3LengthSq(&v) * goalSquared);
    // Since bestCos starts at 0, corners lying behind the point as seen towards the goal never
    // qualify; if none does, or the cell has no corners, the nearest node is used.
    if (cosine >= bestCos) {
      best = corner;
      bestCos = cosine;
    }
  }
  return best ? best : GetNearestNode(point);
}

NetNode* RegularNet::GetNearestNode(const D3DXVECTOR3& point) {
  // A net without nodes (a surface with nothing walkable) would walk every ring of the grid for
  // nothing, and units place themselves on the surface many times a frame.
  if (m_Nodes.empty()) return nullptr;
  int r = 0, c = 0;
  if (!CellOf(point, &r, &c)) return nullptr;
  // For a point outside the grid, m is its distance in cells to the grid edge; once m squared
  // reaches the node count a scan of all nodes is used instead of rings. Example: 100 nodes and a
  // point 12 columns left of the grid give 144, so it scans.
  if (r < 0 || r >= m_nRows || c < 0 || c >= m_nCols) {
    const int64_t dr = r < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r) - m_nRows;
    const int64_t dc = c < 0 ? -static_cast<int64_t>(c) : static_cast<int64_t>(c) - m_nCols;
    const int64_t m = std::max(dr, dc);
    if (m * m >= static_cast<int64_t>(m_Nodes.size())) {
      NetNode* nearest = nullptr;
      float best = 0.0f;
      for (NetNode* node : m_Nodes) {
        const D3DXVECTOR3 offset = node->GetPosition() - point;
        const float distance = D3DXVec3Length(&offset);
        if (!nearest || distance < best) {
          nearest = node;
          best = distance;
        }
      }
      return nearest;
    }
  }
  if (NetNode* own = GetNode(r, c)) return own;
  const int rings = std::max(m_nRows, m_nCols);
  // Ring i is the square of side 3 + 2i around the slot: top and bottom rows first, then the two
  // sides without corners. The first node in that order is returned, not necessarily the closest
  // within the ring; max(rows, cols) rings cover the grid from any slot inside it.
  for (int i = 0; i <= rings; ++i) {
    const int k = 3 + 2 * i;
    const int top = r - 1 - i;
    const int left = c - 1 - i;
    for (int h = 0; h < k; ++h) {
      if (NetNode* node = GetNode(top, left + h)) return node;
      if (NetNode* node = GetNode(top + k - 1, left + h)) return node;
    }
    for (int h = 1; h < k - 1; ++h) {
      if (NetNode* node = GetNode(top + h, left)) return node;
      if (NetNode* node = GetNode(top + h, left + k - 1)) return node;
    }
  }
  return nullptr;
}

NetNode* RegularNet::GetRandomNodeInRing(const D3DXVECTOR3& point, float minimum, float maximum) {
  int c0 = 0, r0 = 0;
  // The point's own column and row, computed by multiplying with the reciprocal of the cell size.
  if (!ToIndex((point.x - m_fOriginX) * (1.0f / m_fCellWidth), &c0) ||
      !ToIndex((point.y - m_fOriginY) * (1.0f / m_fCellHeight), &r0))
    return nullptr;
  int c1 = 0, c2 = 0, r1 = 0, r2 = 0;
  // The box of cells within the maximum distance, clamped to the grid on the next lines.
  if (!ToIndex(static_cast<float>(c0) - maximum / m_fCellWidth, &c1) ||
      !ToIndex(static_cast<float>(c0) + maximum / m_fCellWidth, &c2) ||
      !ToIndex(static_cast<float>(r0) - maximum / m_fCellHeight, &r1) ||
      !ToIndex(static_cast<float>(r0) + maximum / m_fCellHeight, &r2))
    return nullptr;
  c1 = std::max(c1, 0);
  r1 = std::max(r1, 0);
  c2 = std::min(c2, m_nCols);
  r2 = std::min(r2, m_nRows);
  // Two passes, counting and then picking, so the query allocates nothing.
  auto visit = [&](auto&& onCandidate) {
    for (int column = c1; column <= c2; ++column) {
      for (int row = r1; row <= r2; ++row) {
        NetNode* node = GetNode(row, column);
        if (!node) continue;
        // Distance is measured between grid positions, the point's slot and the node's slot, in
        // the plane: z and the point's offset within its cell are ignored. With cells 10 by 10, a
        // node 3 columns and 4 rows away is at 50.
        const float dy = static_cast<float>(r0 - row) * m_fCellHeight;
        const float dx = static_cast<float>(c0 - column) * m_fCellWidth;
        const float d = std::sqrt(dy * dy + dx * dx);
        if (d >= minimum && d <= maximum && onCandidate(node)) return;
      }
    }
  };
  size_t count = 0;
  visit([&](NetNode*) { return ++count, false; });
  if (count == 0) return nullptr;
  // Both passes walk the same cells in the same order, so the counted candidate numbered pick is
  // the one chosen.
  size_t pick = static_cast<size_t>(rand()) % count;
  NetNode* chosen = nullptr;
  visit([&](NetNode* node) {
    if (pick-- > 0) return false;
    chosen = node;
    return true;
  });
  return chosen;
}

bool RegularNet::AllNodeReachable() {
  if (m_Nodes.empty()) {
    LogMessage("Error at RegularNet::AllNodeReachable nodes list is empty.\n");
    return false;
  }
  std::vector<NetNode*> scratch;
  // Every node is searched from the first one, a full search each, so the check costs the node
  // count times a search.
  for (size_t i = 1; i < m_Nodes.size(); ++i) {
    scratch.clear();
    if (!FindPath(m_Nodes[0], m_Nodes[i], scratch, false)) {
      LogMessage("Warning not all nodes are reachable.\n");
      return false;
    }
  }
  return true;
}

void RegularNet::SmoothPath(std::vector<NetNode*>& path) {
  // With fewer than three nodes there is nothing between start and goal to drop.
  if (path.size() < 3) return;
  const float diagonal = std::sqrt(m_fCellWidth * m_fCellWidth + m_fCellHeight * m_fCellHeight);
  // Whether a unit may walk straight from a to b: shallow, and every sample on walkable cells.
  auto clear = [&](const NetNode* a, const NetNode* b, bool* steep) {
    D3DXVECTOR3 direction = b->GetPosition() - a->GetPosition();
    const float length = D3DXVec3Length(&direction);
    D3DXVec3Normalize(&direction, &direction);
    *steep = std::fabs(direction.z) > 0.087155744f;
    if (*steep) return false;
    // Samples are at most one cell diagonal apart and the end nodes are not tested: a length of 10
    // with a diagonal of about 2.83 gives 4 steps, tested at 2.5, 5 and 7.5.
    const int steps = static_cast<int>(std::ceil(length / diagonal));
    for (int s = 1; s < steps; ++s) {
      if (!IsWalkable(a->GetPosition() + direction * (length * static_cast<float>(s) / static_cast<float>(steps))))
        return false;
    }
    return true;
  };
  const size_t count = path.size();
  std::vector<NetNode*> kept{path[0]};
  size_t keptIndex = 0;
  for (size_t i = 1; i + 1 < count; ++i) {
    const NetNode* next = path[i + 1];
    // A next node within one diagonal of the last kept node drops the current one without a test.
    if (Distance(kept.back(), next) <= diagonal) continue;
    bool steep = false;
    if (clear(kept.back(), next, &steep)) continue;
    // A steep shortcut keeps the current node as a waypoint.
    if (steep) {
      kept.push_back(path[i]);
      keptIndex = i;
      continue;
    }
    // The shortcut leaves the walkable cells: the nodes around this one go back in.
    const size_t from = std::max(keptIndex + 1, i >= 2 ? i - 2 : size_t(1));
    const size_t to = std::min(i + 2, count - 2);
    for (size_t k = from; k <= to; ++k) kept.push_back(path[k]);
    keptIndex = to;
    i = to;
  }
  // The goal is always last; the kept list then replaces the path.
  kept.push_back(path[count - 1]);
  path.swap(kept);
}
