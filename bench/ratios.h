// The closing lines of a benchmark run: each compares two benchmarks by name,
// "label: N.Nx (a us against b us)". Any benchmark file registers its own.
#pragma once

#include <string>
#include <vector>

namespace qbbench {

struct Ratio {
  std::string label, numerator, denominator;
};

std::vector<Ratio>& Ratios();

// For a namespace-scope initialiser: returns true.
inline bool AddRatio(std::string label, std::string numerator, std::string denominator) {
  Ratios().push_back({std::move(label), std::move(numerator), std::move(denominator)});
  return true;
}

}  // namespace qbbench
