// A normal_mixture record with its own arrays, for the mixture tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "numeric/normal/mixture.h"

namespace zbk::test {

// Fills a normal_mixture whose pointers lead into the fixture's own arrays, so the record must not
// outlive it. Each list holds at most 8 values, and count comes from the weights alone, so the
// lists need equal lengths.
struct mixture_fixture {
  double weights[8] = {};
  double means[8] = {};
  double sds[8] = {};
  normal_mixture r{};

  mixture_fixture(int32_t mode, std::initializer_list<double> w, std::initializer_list<double> m,
                  std::initializer_list<double> s) {
    std::copy(w.begin(), w.end(), weights);
    std::copy(m.begin(), m.end(), means);
    std::copy(s.begin(), s.end(), sds);
    r.mode = mode;
    r.count = static_cast<int32_t>(w.size());
    r.weights = weights;
    r.means = means;
    r.sds = sds;
  }
  // A member-wise copy would still point at the original's arrays.
  mixture_fixture(const mixture_fixture&) = delete;
  mixture_fixture& operator=(const mixture_fixture&) = delete;
};

}  // namespace zbk::test
