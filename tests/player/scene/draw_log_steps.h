// Finding the steps of a pass in the null device's draw log (with the set calls recorded).
#pragma once

#include <lumivale/d3d9_test.h>

#include <d3dx9math.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace drawlog {

// Index of the first entry at or after `from` that satisfies the test; -1 when none does.
template <class F>
int Find(const std::vector<platform::d3d9test::LogEntry>& log, int from, F test) {
  for (int i = std::max(from, 0); i < int(log.size()); ++i)
    if (test(log[i])) return i;
  return -1;
}

inline bool IsSet(const platform::d3d9test::LogEntry& e, const char* name) {
  return e.kind == platform::d3d9test::LogKind::SetCall && e.name == name;
}

inline bool IsView(const platform::d3d9test::LogEntry& e, const D3DXMATRIX& m) {
  return IsSet(e, "SetTransform") && e.args.size() == 17 && e.args[0] == D3DTS_VIEW &&
         std::memcmp(e.args.data() + 1, &m, sizeof(float) * 16) == 0;
}

inline bool IsState(const platform::d3d9test::LogEntry& e, DWORD state, DWORD value) {
  return IsSet(e, "SetRenderState") && e.args.size() == 2 && e.args[0] == state && e.args[1] == value;
}

}  // namespace drawlog
