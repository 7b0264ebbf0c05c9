#pragma once
// Side-by-side timing on a shared, noisy machine: the two sides run in alternating
// rounds (A/B/A/B…) so that both see the same load, and each side is reported as
// min/median/max of its rounds, with the ratio of the medians.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace corvanite::bench {

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

//! One side: its name and one round, returning the round's figure (lower is better,
//! for example microseconds per request), or a negative value when the round failed.
struct Side {
  std::string name;
  std::function<double()> round;
};

struct Comparison {
  std::vector<Spread> spreads;  //!< per side, in the order given
  bool ok = true;
};

//! Prints the ratio of side a's median to side b's, with those of their extremes.
inline void print_ratio(const std::string& a_name, const Spread& a, const std::string& b_name, const Spread& b) {
  if (b.median > 0 && b.min > 0 && b.max > 0) {
    std::printf("  ratio %s / %s: median %.2f (min/min %.2f, max/max %.2f)\n", a_name.c_str(), b_name.c_str(),
                a.median / b.median, a.min / b.min, a.max / b.max);
  }
}

//! Runs `rounds` rounds of every side in turn and prints one line per side, then the
//! ratio of each later side's median to the first side's ("engine/curl" when the
//! engine comes first).
inline Comparison compare_interleaved(const std::string& title, const std::string& unit, int rounds,
                                      const std::vector<Side>& sides) {
  std::vector<std::vector<double>> figures(sides.size());
  Comparison out;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const double figure = sides[i].round();
      if (figure < 0) {
        out.ok = false;
        continue;
      }
      figures[i].push_back(figure);
    }
  }
  std::printf("== %s (%d interleaved rounds; %s: min / median / max)\n", title.c_str(), rounds, unit.c_str());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    out.spreads.push_back(spread_of(figures[i]));
    const Spread& s = out.spreads.back();
    std::printf("  %-44s %10.1f %10.1f %10.1f\n", sides[i].name.c_str(), s.min, s.median, s.max);
  }
  for (std::size_t i = 1; i < sides.size(); ++i) {
    print_ratio(sides[0].name, out.spreads[0], sides[i].name, out.spreads[i]);
  }
  return out;
}

}  // namespace corvanite::bench
