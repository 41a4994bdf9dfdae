// A list of items picked at random so that a viewer sees variety: least-used items first, never the
// current item again while another is allowed, and the indices the owner forbids left out.
//
// Candidate lists live in one buffer per item type, shared by every selector of that type and
// overwritten by the next call; once it has grown, picking allocates nothing. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

template <class T>
class CRandomSelector {
public:
  typedef std::vector<int32_t> IndexList;

  void Add(const T& item) {
    m_items.push_back(item);
    m_useCounts.push_back(0);
    m_nCurrent = -1;
  }
  // The current index and the exclusions stay as they are.
  void Clear() {
    m_items.clear();
    m_useCounts.clear();
  }
  void ClearExclusions() { m_exclusions.clear(); }
  void AddExclusion(int32_t index) { m_exclusions.push_back(index); }

  // Every allowed index whose use count equals the lowest allowed count, ascending.
  const IndexList& LeastUsed() {
    IndexList& list = s_candidates;
    list.clear();
    int32_t minimum = 2147483647;
    const int32_t count = static_cast<int32_t>(m_useCounts.size());
    for (int32_t i = 0; i < count; ++i) {
      if (IsExcluded(i)) continue;
      const int32_t c = m_useCounts[i];
      if (c < minimum) {
        list.clear();
        list.push_back(i);
        minimum = c;
      } else if (c == minimum) {
        list.push_back(i);
      }
    }
    return list;
  }

  // LeastUsed without the current item, which comes back only when nothing else is allowed.
  const IndexList& GetCandidates() {
    m_exclusions.push_back(m_nCurrent);
    IndexList& list = s_candidates;
    LeastUsed();
    if (list.empty() && m_nCurrent >= 0) list.push_back(m_nCurrent);
    m_exclusions.pop_back();
    return list;
  }

  int32_t GetCandidateCount() {
    if (m_items.empty()) return 0;
    return static_cast<int32_t>(GetCandidates().size());
  }

  // A new current index, not counted. Without items nothing is drawn and nothing changes.
  int32_t PickIndex() {
    if (!m_items.empty()) Choose();
    return m_nCurrent;
  }

  // A new current index, counted.
  void Pick() {
    if (m_items.empty()) return;
    Choose();
    if (m_nCurrent >= 0 && m_nCurrent < static_cast<int32_t>(m_useCounts.size())) ++m_useCounts[m_nCurrent];
  }

  // Pick, then the current item; the shared default item when the index is out of range.
  T& PickItem() {
    Pick();
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int32_t>(m_items.size())) {
      s_default = T();
      return s_default;
    }
    return m_items[m_nCurrent];
  }

  // Counts the first equal item; nothing without one.
  void CountUse(const T& item) {
    for (size_t i = 0; i < m_items.size(); ++i) {
      if (m_items[i] == item) {
        ++m_useCounts[i];
        return;
      }
    }
  }

  size_t GetCount() const { return m_items.size(); }
  T& GetItem(size_t index) { return m_items[index]; }
  const T& GetItem(size_t index) const { return m_items[index]; }
  int32_t GetCurrentIndex() const { return m_nCurrent; }
  // -1 for none: the next pick may then fall on any allowed item.
  void SetCurrentIndex(int32_t index) { m_nCurrent = index; }
  int32_t GetUseCount(size_t index) const { return m_useCounts[index]; }
  const IndexList& GetExclusions() const { return m_exclusions; }

private:
  bool IsExcluded(int32_t index) const {
    for (int32_t e : m_exclusions) {
      if (e == index) return true;
    }
    return false;
  }

  // One draw: uniform over the candidates, or over every item when none is allowed and there is no
  // current item.
  void Choose() {
    const IndexList& list = GetCandidates();
    const int r = rand();
    if (list.empty()) {
      m_nCurrent = static_cast<int32_t>(r % static_cast<int>(m_items.size()));
    } else {
      m_nCurrent = list[static_cast<size_t>(r) % list.size()];
    }
  }

  std::vector<T> m_items;
  std::vector<int32_t> m_useCounts;
  int32_t m_nCurrent = 0;
  IndexList m_exclusions;

  static inline IndexList s_candidates;
  static inline T s_default{};
};
