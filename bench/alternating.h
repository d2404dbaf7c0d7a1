// Timing two or more pieces of work against each other fairly: each round
// runs every contender once, in an order that rotates from round to round
// (so none always runs first, on a warm or cold cache), and the medians of
// the rounds are compared. For benchmarks whose answer is a ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dadavid::bench {

struct Contender {
  std::string name;
  std::function<void()> work;  // one measured run
  // Run before and after each measured run, untimed: making and removing a
  // database, say.
  std::function<void()> prepare = {};
  std::function<void()> clean_up = {};
};

// The median seconds of each contender over `rounds` rounds, in the order
// given.
inline std::vector<double> alternating_medians(const std::vector<Contender>& contenders,
                                               int rounds) {
  const size_t n = contenders.size();
  std::vector<std::vector<double>> times(n);
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (k + static_cast<size_t>(r)) % n;
      const Contender& c = contenders[i];
      if (c.prepare) c.prepare();
      const auto start = std::chrono::steady_clock::now();
      c.work();
      times[i].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (c.clean_up) c.clean_up();
    }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t.empty() ? 0 : t[t.size() / 2]);
  }
  return medians;
}

}  // namespace dadavid::bench
