// The camera-group file "CameraGroups.txt": start groups, the kinds of groups and the groups that may not
// follow each other, read from its lines.
//
//   ParseNumberList    every run of decimal digits in a line
//   CameraGroupsFile   the sets and exclusion lines of one file
//   ReadCameraGroups   the line rules
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Every maximal run of the digits 0 to 9, as a non-negative number; runs past 2147483647 saturate there.
std::vector<int32_t> ParseNumberList(const std::string& line);

struct CameraGroupsFile {
  std::set<int32_t> start;
  std::set<int32_t> reversive;
  std::set<int32_t> statics;
  std::set<int32_t> cycled;
  std::vector<std::vector<int32_t>> exclusions;  // each line's numbers, in file order

  // 1 static, else 3 reversive, else 2 cycled, else 0.
  int32_t KindOf(int32_t group) const;
};

// Skips empty and "#" lines; a header at the first character fills its set; any other line excludes.
CameraGroupsFile ReadCameraGroups(const std::vector<std::string>& lines);
