// The closing table of a benchmark run: each line compares two benchmarks by
// name, the first's time over the second's, with the goal that ratio should
// stay at or under (none when goal is 0). Any benchmark file registers its
// own lines.
#pragma once

#include <string>
#include <vector>

namespace qbbench {

struct Ratio {
  std::string label, numerator, denominator;
  double goal = 0;
  std::string missNote;  // printed when the goal is missed: what holds the row back (from a profile)
};

std::vector<Ratio>& Ratios();
// Lines printed under the table: where a peer comes from, what was left out.
std::vector<std::string>& Notes();

// For a namespace-scope initialiser: returns true.
inline bool AddRatio(std::string label, std::string numerator, std::string denominator, double goal = 0,
                     std::string missNote = "") {
  Ratios().push_back({std::move(label), std::move(numerator), std::move(denominator), goal, std::move(missNote)});
  return true;
}

inline bool AddNote(std::string note) {
  Notes().push_back(std::move(note));
  return true;
}

}  // namespace qbbench
