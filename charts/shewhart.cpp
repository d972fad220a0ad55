// The Shewhart chart of individuals with runs rules as a finite absorbing
// Markov chain.
//
// The chain. A point is labelled by its side (x > 0 or x < 0) and its zone,
// 0: |x| <= c/3, 1: c/3 < |x| <= 2c/3, 2: 2c/3 < |x| <= c, 3: |x| > c, eight
// labels in all. The raw state is what the rules of the set read of the
// past: the last four points' levels (rule 3; the last two for rule 2 alone)
// and the current same-side run, up to 7 (rule 4), where a point's level is
// its zone as far as the set tells zones apart (without rule 1 zone 3 is
// zone 2; without rule 3 zones 0 and 1 are one, without rule 2 zones 1 and
// 2). The raw states reachable from the empty history without a signal are
// enumerated, and states with equal futures are merged by partition
// refinement on the automaton whose inputs are the eight labels (Moore's
// algorithm): two states in one block go, on every label, to one block or
// both signal, so they have the same run-length distribution at every delta.
// The states of the minimal chain by rule set:
//   1: 1   2, 12: 7   3, 13: 29   4, 14: 15   23, 123: 71   24, 124: 43
//   34, 134: 109   234, 1234: 215.
// The structure depends on the rules alone; delta and c enter through the
// eight label probabilities, each a normal interval probability formed
// without cancellation of the tails (numeric/normal).
//
// The run length. Q is the chain's sub-stochastic matrix, e the probability
// of a signal at the next point from each state. I - Q is factored by
// elimination without exchanges in long double, its diagonal taken as
// e_i + sum_(j != i) Q_ij and every Schur complement's row sums carried as
// sums of positive terms (the self-loops never enter): each step adds
// positive terms only, so the ARL and 1 - rho keep their relative accuracy
// however long the run length (an in-control ARL of 1e307 has it to the
// labels' own accuracy).
//
// The error estimate of an ARL is a bound, to first order, of what the
// labels' probabilities' errors do to it: with eta_l the relative error bound
// of label l (a few units of the normal tails' rounding, times the
// cancellation of a difference of two of them) the solution moves by at
// most (I - Q)^-1 w, w_i = sum_l eta_l p_l |L_i - L_next(i,l)| (L_next = 0 at
// a signal); the elimination's own rounding is taken as 8 m units of 2^-64
// on the same entries, and the rounding to double adds 2^-53. Where the run
// lengths are so long that their differences are known to their rounding
// only, the bound for entrywise relative perturbations of the row-sum form,
// 2 m times the entries' error, caps it.
//
// The steady state: the in-control chain's conditional stationary
// distribution u, the left Perron vector of Q at delta = 0, lives on the
// states that the chain revisits (those reachable from the state after a
// run of alternating centre points, a closed class: from every one of them
// eight alternating centre points lead back). Inverse iteration with the
// factors of I - Q0 finds it with the bracket min, max of y_i/x_i of
// 1/(1 - rho), stopped at 2^-50 relative.
//
// The distribution: P(RL > n) = start . Q^(n-1) ... walked as v_n = Q^n 1 in
// long double on the sparse chain (eight labels a state), P(RL <= n) from
// f_n = e + Q f_(n-1), its relative accuracy kept while it is small. The
// right Perron vector phi of Q comes from inverse iteration (from L, with the
// same bracket); once v_n lies between a_lo phi and a_hi phi with
// S_n (a_hi - a_lo)/a_lo below eps/1024 (or the spread has stopped shrinking at
// rounding), the distribution goes on geometrically, S_(n+j) = S_n (1 - d)^j
// with d = 1 - rho from the bracket: exact bounds, since Q is non-negative.
// Where the bracket does not close (rho below about 2^-60, or several
// eigenvalues of the largest modulus) there is no tail: the walk goes on to
// the end, and rho is reported with the bracket that every step of the
// iteration keeps, cut, like every bracket of rho, to [0, 1].
//
// No allocation: the chain's structure (at most 1497 raw states while it is
// built, 215 minimal ones) lives on the stack, some 50 kB while it is built
// and 4 kB after; the numbers live in the caller's work area.

#include "charts/shewhart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/tails.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace {

constexpr int32_t LABELS = 8;           // side * 4 + zone
constexpr int32_t MAX_STATES = 256;     // the largest minimal chain has 215
constexpr int32_t MAX_RAW = 2048;       // the largest raw chain has 1497
constexpr int32_t HASH_SLOTS = 4096;    // open addressing over the raw keys
constexpr int32_t SIGNAL = -1;
constexpr double NAN_VALUE = __builtin_nan("");
constexpr double U53 = 0x1p-53;
constexpr long double U64 = 0x1p-64L;
// Inverse iteration: the bracket's relative width wanted.
constexpr long double BRACKET_WANTED = 0x1p-50L;

// Neither an infinity nor a NaN, by the exponent field: no arithmetic, so
// no invalid operation on a signalling NaN or an infinity where those trap.
bool finite(double x) { return !exponent_all_ones(as_bits(x)); }

bool rules_valid(uint32_t rules) { return rules != 0 && (rules & ~SHEWHART_ALL_RULES) == 0; }

// The minimal chain: the successor of every state on every label (SIGNAL for
// a signal), the start (the empty history) and the states the in-control
// chain revisits.
struct chain {
  int32_t m;
  int32_t start;
  int16_t next[MAX_STATES][LABELS];
  bool recurrent[MAX_STATES];
};

// The raw states. A key packs the last four levels-with-side (3 bits each:
// side * 3 + level, 6 for no point) and the run code (0: no point, else
// 1 + side * 7 + run - 1) above them.
struct rules_view {
  bool r1, r2, r3, r4;
  int32_t keep;  // points of history kept: 4 (rule 3), 2 (rule 2), 0
};

rules_view view_of(uint32_t rules) {
  rules_view v;
  v.r1 = (rules & SHEWHART_RULE_1) != 0;
  v.r2 = (rules & SHEWHART_RULE_2) != 0;
  v.r3 = (rules & SHEWHART_RULE_3) != 0;
  v.r4 = (rules & SHEWHART_RULE_4) != 0;
  v.keep = v.r3 ? 4 : v.r2 ? 2 : 0;
  return v;
}

constexpr uint32_t NO_POINT = 6;

uint32_t slot(uint32_t key, int32_t i) { return (key >> (3 * i)) & 7u; }

// The successor of the raw state `key` on label (side, zone), or SIGNAL.
int64_t raw_step(const rules_view& v, uint32_t key, int32_t side, int32_t zone) {
  if (v.r1 && zone == 3) return SIGNAL;
  int32_t level = 0;
  if (v.r2 && v.r3) {
    level = zone < 2 ? zone : 2;
  } else if (v.r2) {
    level = zone >= 2 ? 1 : 0;
  } else if (v.r3) {
    level = zone >= 1 ? 1 : 0;
  }
  // The side of a point at level 0 matters to rule 4 alone.
  const uint32_t label = static_cast<uint32_t>((level > 0 || v.r4) ? side * 3 + level : level);
  // The window of the zone rules: the new point and the kept history.
  uint32_t window[5] = {NO_POINT, NO_POINT, NO_POINT, NO_POINT, NO_POINT};
  window[0] = label;
  for (int32_t i = 0; i < v.keep; ++i) window[i + 1] = slot(key, i);
  const auto count = [&](int32_t points, int32_t s, int32_t least) {
    int32_t n = 0;
    for (int32_t i = 0; i < points; ++i) {
      const uint32_t w = window[i];
      if (w != NO_POINT && static_cast<int32_t>(w / 3) == s && static_cast<int32_t>(w % 3) >= least) ++n;
    }
    return n;
  };
  for (int32_t s = 0; s < 2; ++s) {
    if (v.r2 && count(3, s, v.r3 ? 2 : 1) >= 2) return SIGNAL;
    if (v.r3 && count(5, s, 1) >= 4) return SIGNAL;
  }
  uint32_t run = 0;
  if (v.r4) {
    const uint32_t old = key >> 12;
    int32_t r = 1;
    if (old != 0 && static_cast<int32_t>((old - 1) / 7) == side) r = static_cast<int32_t>((old - 1) % 7) + 2;
    if (r >= 8) return SIGNAL;
    run = 1u + static_cast<uint32_t>(side) * 7u + static_cast<uint32_t>(r - 1);
  }
  uint32_t out = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t w = i < v.keep ? window[i] : NO_POINT;
    out |= w << (3 * i);
  }
  return static_cast<int64_t>(out | (run << 12));
}

// Builds the minimal chain of the rule set (rules valid).
void build_chain(uint32_t rules, chain* ch) {
  const rules_view v = view_of(rules);
  uint32_t keys[MAX_RAW];
  int16_t raw_next[MAX_RAW][LABELS];
  int16_t hash[HASH_SLOTS];
  for (int32_t i = 0; i < HASH_SLOTS; ++i) hash[i] = -1;
  const uint32_t empty = NO_POINT | (NO_POINT << 3) | (NO_POINT << 6) | (NO_POINT << 9);
  int32_t n = 0;
  const auto find = [&](uint32_t key) -> int32_t {
    uint32_t h = (key * 2654435761u) >> 20;  // 12 bits
    for (;;) {
      const int16_t at = hash[h];
      if (at < 0) {
        keys[n] = key;
        hash[h] = static_cast<int16_t>(n);
        return n++;
      }
      if (keys[at] == key) return at;
      h = (h + 1) & (HASH_SLOTS - 1);
    }
  };
  find(empty);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t l = 0; l < LABELS; ++l) {
      const int64_t to = raw_step(v, keys[i], l / 4, l % 4);
      raw_next[i][l] = static_cast<int16_t>(to == SIGNAL ? SIGNAL : find(static_cast<uint32_t>(to)));
    }
  }
  // Moore's partition refinement: blocks split by their successors' blocks
  // until the count stays.
  int16_t block[MAX_RAW];
  int16_t fresh[MAX_RAW];
  int16_t order[MAX_RAW];
  for (int32_t i = 0; i < n; ++i) block[i] = 0;
  int32_t blocks = 1;
  const auto succ = [&](int32_t i, int32_t l) -> int32_t {
    const int32_t t = raw_next[i][l];
    return t == SIGNAL ? -1 : block[t];
  };
  const auto less = [&](int16_t a, int16_t b) {
    if (block[a] != block[b]) return block[a] < block[b];
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t x = succ(a, l);
      const int32_t y = succ(b, l);
      if (x != y) return x < y;
    }
    return false;
  };
  for (;;) {
    for (int32_t i = 0; i < n; ++i) order[i] = static_cast<int16_t>(i);
    std::sort(order, order + n, less);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0 && less(order[i - 1], order[i])) ++count;
      fresh[order[i]] = static_cast<int16_t>(count);
    }
    ++count;
    for (int32_t i = 0; i < n; ++i) block[i] = fresh[i];
    if (count == blocks) break;
    blocks = count;
  }
  // Number the blocks by first appearance in the exploration (the start first).
  int16_t number[MAX_RAW];
  for (int32_t i = 0; i < blocks; ++i) number[i] = -1;
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (number[block[i]] < 0) {
      number[block[i]] = static_cast<int16_t>(m);
      for (int32_t l = 0; l < LABELS; ++l) ch->next[m][l] = static_cast<int16_t>(raw_next[i][l]);  // raw for now
      ++m;
    }
  }
  for (int32_t s = 0; s < m; ++s) {
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch->next[s][l];
      ch->next[s][l] = static_cast<int16_t>(t == SIGNAL ? SIGNAL : number[block[t]]);
    }
  }
  ch->m = m;
  ch->start = 0;
  // The revisited states: those reachable from the state after eight
  // alternating centre points (labels 0 and 4 never signal).
  int32_t r0 = 0;
  for (int32_t i = 0; i < 8; ++i) r0 = ch->next[r0][(i % 2) * 4];
  for (int32_t s = 0; s < m; ++s) ch->recurrent[s] = false;
  int16_t queue[MAX_STATES];
  int32_t head = 0;
  int32_t tail = 0;
  queue[tail++] = static_cast<int16_t>(r0);
  ch->recurrent[r0] = true;
  while (head < tail) {
    const int32_t s = queue[head++];
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch->next[s][l];
      if (t != SIGNAL && !ch->recurrent[t]) {
        ch->recurrent[t] = true;
        queue[tail++] = static_cast<int16_t>(t);
      }
    }
  }
}

int32_t chain_states(uint32_t rules) {
  if (!rules_valid(rules)) return -1;
  chain ch;
  build_chain(rules, &ch);
  return ch.m;
}

// The eight label probabilities at (c, delta), with their relative error
// bounds.
struct labels {
  long double p[LABELS];
  double eta[LABELS];
};

// The absolute error bound of normal_cdf(x) as a label's probability uses
// it: below 0 the value times 8 (1 + x^2) units of 2^-53 (normal_cdf's own
// error, measured under 3 (1 + x^2) units over [-38, 8], with the rounding
// of the zone edge x, relative 2 x^2 units, and a margin), above 0 four units
// absolute.
double cdf_error(double x, double value) {
  if (x <= 0.0) return value * (8.0 * (1.0 + x * x) * U53);
  return 4.0 * U53;
}

// The probability of (a, b] under N(0, 1), Phi(b) - Phi(a) through
// normal_cdf_difference (upper tails when both limits are positive), with
// its relative error bound.
void interval(double b, double a, long double* p, double* eta) {
  const double q = normal_cdf_difference(b, a, b - a);
  *p = q;
  if (!(q > 0.0)) {
    *eta = 0.0;
    return;
  }
  if (__builtin_fabs(b - a) < 0x1.a36e2eb1c432dp-14) {  // the short-interval series, 1e-4
    // phi(a) (b - a) (1 + ...): the exponential's error and the rounding of
    // the edges, relative (1 + a^2) units, and of the width.
    *eta = 8.0 * (1.0 + a * a) * U53 + 4.0 * U53 * (__builtin_fabs(a) + __builtin_fabs(b)) / (b - a);
    return;
  }
  // The two values subtracted, as the difference forms them.
  const bool upper = a > 0.0 && b > 0.0;
  const double hi = upper ? normal_cdf(-a) : normal_cdf(b);
  const double lo = upper ? normal_cdf(-b) : normal_cdf(a);
  const double e = upper ? cdf_error(-a, hi) + cdf_error(-b, lo) : cdf_error(b, hi) + cdf_error(a, lo);
  *eta = e / q + U53;
}

void make_labels(double c, double delta, labels* lb) {
  const double a1 = c / 3.0;
  const double a2 = (2.0 * c) / 3.0;
  for (int32_t side = 0; side < 2; ++side) {
    // The upper side at delta; the lower side is the upper one at -delta.
    const double d = side == 0 ? delta : -delta;
    long double* p = lb->p + side * 4;
    double* eta = lb->eta + side * 4;
    interval(a1 - d, -d, &p[0], &eta[0]);
    interval(a2 - d, a1 - d, &p[1], &eta[1]);
    interval(c - d, a2 - d, &p[2], &eta[2]);
    const double top = normal_cdf(d - c);
    p[3] = top;
    eta[3] = top > 0.0 ? cdf_error(d - c, top) / top : 0.0;
  }
}

// The factors of I - Q in long double (m x m, row-major): below the diagonal
// the multipliers f_ik >= 0, on it the pivots, above it U_kj <= 0.
struct factors {
  int32_t m;
  long double* a;
};

// e_i, the signal probability from each state, into e.
void signal_probabilities(const chain& ch, const labels& lb, long double* e) {
  for (int32_t s = 0; s < ch.m; ++s) {
    long double sum = 0.0L;
    for (int32_t l = 0; l < LABELS; ++l) {
      if (ch.next[s][l] == SIGNAL) sum += lb.p[l];
    }
    e[s] = sum;
  }
}

// Factors I - Q keeping the row sums; false on a zero pivot (a state that
// never leaves itself and never signals: no finite run length).
bool factor(const chain& ch, const labels& lb, const long double* e, long double* rowsum, factors* f) {
  const int32_t m = ch.m;
  long double* a = f->a;
  f->m = m;
  for (int64_t i = 0; i < static_cast<int64_t>(m) * m; ++i) a[i] = 0.0L;
  for (int32_t s = 0; s < m; ++s) {
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch.next[s][l];
      if (t != SIGNAL && t != s) a[static_cast<int64_t>(s) * m + t] -= lb.p[l];
    }
    rowsum[s] = e[s];
  }
  int16_t cols[MAX_STATES];  // the pivot row's nonzero columns: the chain is sparse, and so stays much of U
  for (int32_t k = 0; k < m; ++k) {
    long double* rk = a + static_cast<int64_t>(k) * m;
    long double pivot = rowsum[k];
    int32_t n = 0;
    for (int32_t j = k + 1; j < m; ++j) {
      if (rk[j] == 0.0L) continue;
      pivot -= rk[j];
      cols[n++] = static_cast<int16_t>(j);
    }
    if (!(pivot > 0.0L)) return false;
    rk[k] = pivot;
    for (int32_t i = k + 1; i < m; ++i) {
      long double* ri = a + static_cast<int64_t>(i) * m;
      if (ri[k] == 0.0L) continue;
      const long double g = -ri[k] / pivot;
      ri[k] = g;
      for (int32_t c = 0; c < n; ++c) {
        const int32_t j = cols[c];
        if (j != i) ri[j] += g * rk[j];
      }
      rowsum[i] += g * rowsum[k];
    }
  }
  return true;
}

// x = (I - Q)^-1 b (b may be x): positive terms only for b >= 0.
void solve(const factors& f, const long double* b, long double* x) {
  const int32_t m = f.m;
  for (int32_t i = 0; i < m; ++i) {
    const long double* ri = f.a + static_cast<int64_t>(i) * m;
    long double y = b[i];
    for (int32_t k = 0; k < i; ++k) y += ri[k] * x[k];
    x[i] = y;
  }
  for (int32_t k = m - 1; k >= 0; --k) {
    const long double* rk = f.a + static_cast<int64_t>(k) * m;
    long double y = x[k];
    for (int32_t j = k + 1; j < m; ++j) y -= rk[j] * x[j];
    x[k] = y / rk[k];
  }
}

// x = (I - Q)^-T b (b may be x).
void solve_transposed(const factors& f, const long double* b, long double* x) {
  const int32_t m = f.m;
  for (int32_t k = 0; k < m; ++k) x[k] = b[k];
  for (int32_t k = 0; k < m; ++k) {
    const long double* rk = f.a + static_cast<int64_t>(k) * m;
    x[k] = x[k] / rk[k];
    for (int32_t j = k + 1; j < m; ++j) x[j] -= rk[j] * x[k];
  }
  for (int32_t i = m - 1; i >= 0; --i) {
    const long double* ri = f.a + static_cast<int64_t>(i) * m;
    for (int32_t k = 0; k < i; ++k) x[k] += ri[k] * x[i];
  }
}

// Inverse iteration: x (positive where `on`, 0 elsewhere) becomes the Perron
// vector, scaled to a largest entry of 1, and [lo, hi] brackets 1/(1 - rho).
// With the factors of sigma I - Q it brackets 1/(sigma - rho) instead. False
// when the bracket does not close within `iterations`. With `change` (the
// stationary distribution, used as weights), it is also done once the
// normalised vector moves by less than BRACKET_WANTED in the 1-norm: states
// of negligible weight (a chain whose rare states are 1e-300 likely) may
// then lag; [lo, hi] is then the weighted ratio alone and *change that move.
bool perron(const factors& f, bool transposed, const bool* on, int32_t iterations, long double* x, long double* y,
            long double* lo, long double* hi, long double* change = nullptr) {
  const int32_t m = f.m;
  long double best = 0.0L;
  int32_t stale = 0;
  if (change != nullptr) *change = 0.0L;
  for (int32_t it = 0; it < iterations; ++it) {
    if (transposed) {
      solve_transposed(f, x, y);
    } else {
      solve(f, x, y);
    }
    long double a = 0.0L;
    long double b = 0.0L;
    long double top = 0.0L;
    bool first = true;
    for (int32_t i = 0; i < m; ++i) {
      if (on != nullptr && !on[i]) continue;
      if (!(x[i] > 0.0L)) return false;
      const long double r = y[i] / x[i];
      if (first || r < a) a = r;
      if (first || r > b) b = r;
      first = false;
      if (y[i] > top) top = y[i];
    }
    if (first || !(top > 0.0L)) return false;
    long double sx = 0.0L;
    long double sy = 0.0L;
    for (int32_t i = 0; i < m; ++i) {
      if (on != nullptr && !on[i]) continue;
      sx += x[i];
      sy += y[i];
    }
    long double moved = 0.0L;
    for (int32_t i = 0; i < m; ++i) {
      if (on != nullptr && !on[i]) continue;
      moved += std::fabs(y[i] / sy - x[i] / sx);
    }
    for (int32_t i = 0; i < m; ++i) x[i] = (on != nullptr && !on[i]) ? 0.0L : y[i] / top;
    *lo = a;
    *hi = b;
    const long double spread = (b - a) / a;
    if (spread <= BRACKET_WANTED) return true;
    if (change != nullptr && moved <= BRACKET_WANTED) {
      *lo = *hi = sy / sx;
      *change = moved;
      return true;
    }
    // At rounding the bracket stops closing: accept it once it has not
    // halved in 8 steps and is narrow.
    if (it == 0 || spread < 0.5L * best) {
      best = spread;
      stale = 0;
    } else if (++stale >= 8 && best < 0x1p-40L) {
      return true;
    }
  }
  return false;
}

// The common opening: the arguments, the chain and the work area's layout.
struct layout {
  factors f;
  long double* e;       // m
  long double* rowsum;  // m
  long double* len;     // m: the run lengths from each state
  long double* err;     // m: their absolute error bounds
  long double* x;       // m
  long double* y;       // m
  long double* u;       // m: the steady state's start (0 unless steady_state)
  long double* phi;     // m
  long double* v;       // m: the walk
  long double* v2;      // m
  long double* fv;      // m
  long double* fv2;     // m
};

constexpr int64_t VECTORS = 12;

int64_t work_for(int32_t m) {
  return 2 * (static_cast<int64_t>(m) * m + VECTORS * m) + 2;  // long doubles, and 16-byte alignment
}

// The long doubles at the first 16-byte boundary of the work area (work_for
// leaves the two doubles that may take).
layout lay_out(int32_t m, double* work) {
  const size_t count = static_cast<size_t>(m) * m + VECTORS * m;
  void* at = work;
  size_t space = (count + 1) * sizeof(long double);
  std::align(alignof(long double), count * sizeof(long double), at, space);
  long double* base = new (at) long double[count];
  layout w{};
  w.f.m = m;
  w.f.a = base;
  long double* p = base + static_cast<int64_t>(m) * m;
  long double** vs[] = {&w.e, &w.rowsum, &w.len, &w.err, &w.x, &w.y, &w.u, &w.phi, &w.v, &w.v2, &w.fv, &w.fv2};
  for (long double** q : vs) {
    *q = p;
    p += m;
  }
  return w;
}

int32_t check_arguments(const shewhart_chart& chart, double delta, const rl_accuracy& acc) {
  if (!rules_valid(chart.rules)) return ARL_ENGINE_BAD_ARGUMENT;
  if (!finite(chart.limit) || !(chart.limit > 0.0) || chart.limit > SHEWHART_MAX_LIMIT) {
    return ARL_ENGINE_BAD_ARGUMENT;
  }
  if (!finite(delta) || __builtin_fabs(delta) > ARL_ENGINE_MAX_SHIFT) return ARL_ENGINE_BAD_ARGUMENT;
  if (!finite(acc.eps) || acc.eps < 1e-15 || acc.eps >= 1.0) return ARL_ENGINE_BAD_ARGUMENT;
  if (acc.eps < ACCURATE_ARL_MIN_EPS) return ARL_ENGINE_BELOW_FLOOR;
  return ARL_ENGINE_OK;
}

// What the run lengths give: the ARL from the chart's start (zero state or
// steady state), its relative error bound, and the largest relative error
// bound over the states (for 1 - rho).
struct solved {
  long double arl;
  double error;
  double worst;
  double eta_max;  // the labels' largest relative error
};

// Solves the chain at delta into the layout: the steady state's u first (at
// delta = 0) when asked, then the factors, run lengths and error bounds at
// delta. OK, UNUSABLE (no finite run length) or NOT_CONVERGED (the
// stationary iteration).
// The factors of sigma I - Q (sigma > rho, a non-singular M-matrix), by the
// plain elimination without exchanges: for the eigenvector alone, whose
// accuracy needs no row sums.
void factor_shifted(const chain& ch, const labels& lb, long double sigma, factors* f) {
  const int32_t m = ch.m;
  long double* a = f->a;
  f->m = m;
  for (int64_t i = 0; i < static_cast<int64_t>(m) * m; ++i) a[i] = 0.0L;
  for (int32_t s = 0; s < m; ++s) {
    long double* rs = a + static_cast<int64_t>(s) * m;
    rs[s] = sigma;
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch.next[s][l];
      if (t != SIGNAL) rs[t] -= lb.p[l];
    }
  }
  int16_t cols[MAX_STATES];
  for (int32_t k = 0; k < m; ++k) {
    long double* rk = a + static_cast<int64_t>(k) * m;
    const long double pivot = rk[k];
    int32_t n = 0;
    for (int32_t j = k + 1; j < m; ++j) {
      if (rk[j] != 0.0L) cols[n++] = static_cast<int16_t>(j);
    }
    for (int32_t i = k + 1; i < m; ++i) {
      long double* ri = a + static_cast<int64_t>(i) * m;
      if (ri[k] == 0.0L) continue;
      const long double g = -ri[k] / pivot;
      ri[k] = g;
      for (int32_t c = 0; c < n; ++c) ri[cols[c]] += g * rk[cols[c]];
    }
  }
}

// What inverse iteration gives: the Perron vector with a closed bracket; a
// bracket of rho alone, wider than wanted (every step of the iteration
// keeps one: for x > 0 and y = (I - Q)^-1 x, min and max of y_i/x_i bound
// 1/(1 - rho), and alike with the shift); or nothing.
enum class perron_outcome { none, bracket, closed };

// The Perron vector of Q (of Q^T when transposed, on the states `on`) into
// x, with the bracket [d_lo, d_hi] of d = 1 - rho: inverse iteration with
// the factors of I - Q in f first, which converges with the ratio
// (1 - rho)/|1 - rho_2|, at once for long run lengths, and keeps 1 - rho's
// relative accuracy; where that ratio is near 1 (short run lengths, the
// eigenvalues all near 0 against the shift 1), shifted inverse iteration
// with sigma just above the bracket's rho_hi, refactored as the bracket
// closes (f is overwritten then). Where neither closes the bracket (rho so
// small, below about 2^-60, that sigma cannot come near it, or several
// eigenvalues of the largest modulus), the last bracket held stands; x is
// then no Perron vector.
perron_outcome perron_vector(const chain& ch, const labels& lb, bool transposed, const bool* on, factors* f,
                             long double* x, long double* y, long double* d_lo, long double* d_hi,
                             long double* change = nullptr) {
  long double lo = 0.0L;
  long double hi = 0.0L;
  const bool closed = perron(*f, transposed, on, 24, x, y, &lo, &hi, change);
  if (!(lo > 0.0L)) return perron_outcome::none;
  *d_lo = 1.0L / hi;
  *d_hi = 1.0L / lo;
  if (closed) return perron_outcome::closed;
  // rho < rho_hi = 1 - 1/hi (the bracket holds at every step).
  long double rho_hi = 1.0L - 1.0L / hi;
  for (int32_t round = 0; round < 6; ++round) {
    const long double sigma = (rho_hi > 0.0L ? rho_hi : 0.0L) * (1.0L + 0x1p-40L) + 0x1p-60L;
    factor_shifted(ch, lb, sigma, f);
    lo = hi = 0.0L;
    const bool shifted_closed = perron(*f, transposed, on, 40, x, y, &lo, &hi, change);
    if (!(lo > 0.0L)) return perron_outcome::bracket;  // no step of this shift: the previous bracket
    // 1/(sigma - rho) in [lo, hi].
    const long double r_lo = sigma - 1.0L / lo;
    const long double r_hi = sigma - 1.0L / hi;
    *d_lo = 1.0L - r_hi;
    *d_hi = 1.0L - (r_lo > 0.0L ? r_lo : 0.0L);
    if (shifted_closed) return perron_outcome::closed;
    rho_hi = r_hi;
  }
  return perron_outcome::bracket;
}

int32_t solve_chain(const shewhart_chart& chart, const chain& ch, double delta, layout* w, solved* out) {
  const int32_t m = ch.m;
  labels lb;
  double u_error = 0.0;
  if (chart.steady_state) {
    make_labels(chart.limit, 0.0, &lb);
    signal_probabilities(ch, lb, w->e);
    if (!factor(ch, lb, w->e, w->rowsum, &w->f)) return ARL_ENGINE_UNUSABLE;
    for (int32_t s = 0; s < m; ++s) w->u[s] = ch.recurrent[s] ? 1.0L : 0.0L;
    long double d_lo = 0.0L;
    long double d_hi = 0.0L;
    long double moved = 0.0L;
    if (perron_vector(ch, lb, true, ch.recurrent, &w->f, w->u, w->y, &d_lo, &d_hi, &moved) !=
        perron_outcome::closed) {
      return ARL_ENGINE_NOT_CONVERGED;
    }
    double eta0 = 0.0;
    for (int32_t l = 0; l < LABELS; ++l) eta0 = lb.eta[l] > eta0 ? lb.eta[l] : eta0;
    // The vector's own error: the bracket's width (or four times the last
    // move), and the labels' error carried through the chain (taken as
    // 2 m eta).
    u_error = static_cast<double>((d_hi - d_lo) / d_lo + 4.0L * moved) + 2.0 * m * eta0;
  }
  make_labels(chart.limit, delta, &lb);
  signal_probabilities(ch, lb, w->e);
  if (!factor(ch, lb, w->e, w->rowsum, &w->f)) return ARL_ENGINE_UNUSABLE;
  for (int32_t s = 0; s < m; ++s) w->len[s] = 1.0L;
  solve(w->f, w->len, w->len);
  double eta_max = 0.0;
  for (int32_t l = 0; l < LABELS; ++l) eta_max = lb.eta[l] > eta_max ? lb.eta[l] : eta_max;
  out->eta_max = eta_max;
  // The first-order bound of the labels' errors, and of the elimination's
  // rounding (8 m units of 2^-64 on every entry). A difference of two run
  // lengths is known to their own rounding only (16 m units of 2^-64 of the
  // larger), which the bound takes in; where the run lengths are so long
  // that this dominates, the bound of entrywise relative perturbations of
  // the row-sum form holds instead: 2 m times the entries' relative error.
  const long double round = 8.0L * m * U64;
  const long double noise = 16.0L * m * U64;
  for (int32_t s = 0; s < m; ++s) {
    long double data = 0.0L;
    long double all = 0.0L;
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch.next[s][l];
      if (t == s) continue;
      long double gap = w->len[s];
      if (t != SIGNAL) {
        const long double larger = w->len[s] > w->len[t] ? w->len[s] : w->len[t];
        gap = std::fabs(w->len[s] - w->len[t]) + noise * larger;
      }
      data += lb.eta[l] * lb.p[l] * gap;
      all += lb.p[l] * gap;
    }
    w->err[s] = data + round * all;
  }
  solve(w->f, w->err, w->err);
  const double entrywise = 2.0 * m * (eta_max + static_cast<double>(round));
  for (int32_t s = 0; s < m; ++s) {
    const long double cap = entrywise * w->len[s];
    if (w->err[s] > cap) w->err[s] = cap;
  }
  double worst = 0.0;
  for (int32_t s = 0; s < m; ++s) {
    const double r = static_cast<double>(w->err[s] / w->len[s]);
    if (r > worst) worst = r;
  }
  out->worst = worst + U53;
  if (chart.steady_state) {
    long double num = 0.0L;
    long double den = 0.0L;
    long double er = 0.0L;
    for (int32_t s = 0; s < m; ++s) {
      num += w->u[s] * w->len[s];
      den += w->u[s];
      er += w->u[s] * w->err[s];
    }
    out->arl = num / den;
    out->error = static_cast<double>(er / num) + u_error + U53;
  } else {
    for (int32_t s = 0; s < m; ++s) w->u[s] = 0.0L;
    w->u[ch.start] = 1.0L;
    out->arl = w->len[ch.start];
    out->error = static_cast<double>(w->err[ch.start] / w->len[ch.start]) + U53;
  }
  // A run length is at least 1, and so is the exact ARL. Where nearly every
  // point signals at once the labels' probabilities, each rounded, may add
  // up to just above 1 and the solve give less than 1 (1 - 2^-53 as a
  // double): the exact value is then above the computed one and within its
  // error bound (which takes in the labels' errors and is at least 2^-53),
  // so 1 is nearer to it and within the same bound.
  if (out->arl < 1.0L) out->arl = 1.0L;
  if (!(out->arl < static_cast<long double>(__DBL_MAX__))) return ARL_ENGINE_UNUSABLE;
  return ARL_ENGINE_OK;
}

// The work of one call in multiply-adds, held against its limit, and the
// caller's monitor, asked whenever another RL_MONITOR_WORK are done.
struct budget {
  int64_t used;
  int64_t limit;
  int64_t next;
  const rl_monitor* monitor;
  int32_t nodes;
};

budget make_budget(const rl_accuracy& acc, int32_t m) {
  budget b;
  b.used = 0;
  b.limit = acc.max_work > 0 ? acc.max_work : RL_DEFAULT_WORK;
  b.next = RL_MONITOR_WORK;
  b.monitor = acc.monitor;
  b.nodes = m;
  return b;
}

int32_t spend(budget* b, int64_t ops, int64_t step) {
  b->used = b->used + ops;
  if (b->used > b->limit) return RL_WORK_LIMIT;
  if (b->monitor != nullptr && b->monitor->proceed != nullptr && b->used >= b->next) {
    b->next = b->used + RL_MONITOR_WORK;
    if (!b->monitor->proceed(b->monitor->context, b->nodes, step)) return RL_STOPPED;
  }
  return ARL_ENGINE_OK;
}

// 1 - e^x for x <= 0, without cancellation near 0.
double one_minus_exp(double x) {
  if (x > -0.5) {
    // -expm1(x) by its series: |x|^18/18! < 2^-70.
    double term = x;
    double sum = x;
    for (int32_t k = 2; k <= 18; ++k) {
      term = term * x / k;
      sum += term;
    }
    return -sum;
  }
  return 1.0 - num_exp(x);
}

// The walk of the distribution, one step at a time, with its geometric
// tail once settled. step() gives S_n, F_n and their error for n = 1, 2, ...
struct walker {
  long double u_sum;
  long double p[LABELS];
  const chain* ch;
  layout* w;
  double eps;
  double d;        // 1 - rho
  double d_error;  // its relative error
  double eta;      // the labels' largest relative error
  int64_t n;       // steps done
  int64_t from;
  double s_from, f_from, spread;
  double ell;  // log(1 - d)
  double best_spread;
  int32_t stale;
  bool have_phi;  // the Perron vector, for the tail
  bool have_rho;  // d and d_error: a bracket of rho, closed or not
  bool settled;   // the tail is geometric from `from`
  bool vanished;  // the walk reached 0: S is 0 from here on
};

// S and F at step n of the walk (n >= 1), into *s, *f, with the error bound.
int32_t walk_step(walker* k, budget* b, double* s, double* f, double* error) {
  const chain& ch = *k->ch;
  layout& w = *k->w;
  const int32_t m = ch.m;
  k->n += 1;
  const int64_t n = k->n;
  if (k->vanished) {
    *s = 0.0;
    *f = 1.0;
    *error = 0.0;
    return ARL_ENGINE_OK;
  }
  if (k->settled) {
    const int64_t j = n - k->from;
    const double x = static_cast<double>(j) * k->ell;
    const double keep = k->d >= 1.0 ? 0.0 : num_exp(x);
    const double drop = k->d >= 1.0 ? 1.0 : one_minus_exp(x);
    *s = k->s_from * keep;
    const double rise = k->f_from + k->s_from * drop;
    *f = rise < 1.0 ? rise : 1.0;
    // The bracket's spread, declining with the tail, the error of d over
    // j steps, and the rounding of the exponential.
    *error = k->s_from * keep * (k->spread + static_cast<double>(j) * k->d * k->d_error + 8.0 * U53) +
             k->s_from * 8.0 * U53;
    return ARL_ENGINE_OK;
  }
  // v_n = Q v_(n-1), f_n = e + Q f_(n-1); v_0 = 1, f_0 = 0.
  if (n == 1) {
    for (int32_t i = 0; i < m; ++i) {
      w.v[i] = 1.0L;
      w.fv[i] = 0.0L;
    }
  }
  bool any = false;
  for (int32_t i = 0; i < m; ++i) {
    long double sv = 0.0L;
    long double sf = w.e[i];
    for (int32_t l = 0; l < LABELS; ++l) {
      const int32_t t = ch.next[i][l];
      if (t == SIGNAL) continue;
      sv += k->p[l] * w.v[t];
      sf += k->p[l] * w.fv[t];
    }
    w.v2[i] = sv;
    w.fv2[i] = sf > 1.0L ? 1.0L : sf;
    if (sv > 0.0L) any = true;
  }
  for (int32_t i = 0; i < m; ++i) {
    w.v[i] = w.v2[i];
    w.fv[i] = w.fv2[i];
  }
  long double sv = 0.0L;
  long double sf = 0.0L;
  for (int32_t i = 0; i < m; ++i) {
    if (w.u[i] == 0.0L) continue;
    sv += w.u[i] * w.v[i];
    sf += w.u[i] * w.fv[i];
  }
  sv /= k->u_sum;
  sf /= k->u_sum;
  *s = static_cast<double>(sv > 1.0L ? 1.0L : sv);
  // F from the signal probabilities while small, from S beyond.
  *f = sf <= 0.5L ? static_cast<double>(sf) : static_cast<double>(1.0L - sv);
  // Each step: the labels' error (relative eta) and the rounding.
  const double rel = static_cast<double>(n) * (k->eta + 16.0 * static_cast<double>(U64)) + U53;
  // S_n carries rel relative; F_n as much while it is the walked one (then
  // F_n <= 1/2 <= S_n), and S_n's error plus a rounding beyond.
  *error = *s * rel + U53;
  const int32_t status = spend(b, 2 * LABELS * static_cast<int64_t>(m) + 2 * m, n);
  if (status != ARL_ENGINE_OK) return status;
  if (!any) {
    k->vanished = true;
    return ARL_ENGINE_OK;
  }
  // Settled? v_n between a_lo phi and a_hi phi.
  if (k->have_phi) {
    long double a = 0.0L;
    long double c = 0.0L;
    bool ok = true;
    bool first = true;
    for (int32_t i = 0; i < m && ok; ++i) {
      if (!(w.phi[i] > 0.0L)) {
        ok = w.v[i] == 0.0L;
        continue;
      }
      const long double r = w.v[i] / w.phi[i];
      if (first || r < a) a = r;
      if (first || r > c) c = r;
      first = false;
    }
    if (ok && a > 0.0L) {
      const double spread = static_cast<double>((c - a) / a);
      bool at_rounding = false;
      if (spread < 0.5 * k->best_spread) {
        k->best_spread = spread;
        k->stale = 0;
      } else if (++k->stale >= 16) {
        at_rounding = true;
      }
      if (*s * spread <= k->eps * 0x1p-10 || at_rounding) {
        k->settled = true;
        k->from = n;
        k->s_from = *s;
        k->f_from = *f;
        k->spread = spread + rel;
        k->ell = k->d >= 1.0 ? 0.0 : num_log1p(-k->d);
      }
    }
  }
  return ARL_ENGINE_OK;
}

// Prepares the walk: the right Perron vector (when the bracket closes), d
// from the bracket (whenever there is one), the labels at delta.
void open_walk(const chain& ch, layout* w, double delta, const shewhart_chart& chart, const solved& sv, double eps,
               walker* k) {
  const int32_t m = ch.m;
  k->ch = &ch;
  k->w = w;
  k->eps = eps;
  k->eta = sv.eta_max;
  labels lb;
  make_labels(chart.limit, delta, &lb);
  for (int32_t l = 0; l < LABELS; ++l) k->p[l] = lb.p[l];
  long double us = 0.0L;
  for (int32_t i = 0; i < m; ++i) us += w->u[i];
  k->u_sum = us;
  k->n = 0;
  k->settled = false;
  k->vanished = false;
  k->from = 0;
  k->s_from = k->f_from = k->spread = 0.0;
  k->ell = 0.0;
  k->best_spread = 1e300;
  k->stale = 0;
  for (int32_t i = 0; i < m; ++i) w->phi[i] = w->len[i];
  long double d_lo = 0.0L;
  long double d_hi = 0.0L;
  const perron_outcome got = perron_vector(ch, lb, false, nullptr, &w->f, w->phi, w->y, &d_lo, &d_hi);
  k->have_phi = got == perron_outcome::closed;
  k->d = NAN_VALUE;
  k->d_error = NAN_VALUE;
  k->have_rho = false;
  if (got != perron_outcome::none) {
    const long double d = 0.5L * (d_lo + d_hi);
    k->d = static_cast<double>(d);
    k->d_error = static_cast<double>((d_hi - d_lo) / d) + sv.worst;
    k->have_rho = d > 0.0L && finite(k->d_error);
  }
}

// What a distribution or quantile call walks on: the chain, its numbers,
// the walk and the call's budget.
struct walk_call {
  chain ch;
  layout w;
  solved sv;
  walker k;
  budget b;
};

// Builds the chain (its states into *nodes), checks the work area, solves
// the chain at delta (the factors' work counted) and opens the walk.
int32_t open_call(const shewhart_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
                  walk_call* c, int32_t* nodes) {
  build_chain(chart.rules, &c->ch);
  const int32_t m = c->ch.m;
  *nodes = m;
  if (work == nullptr || work_doubles < work_for(m)) return ARL_ENGINE_SMALL_WORK;
  c->b = make_budget(acc, m);
  int32_t status = spend(&c->b, 5 * static_cast<int64_t>(m) * m * m, 0);  // the factors, up to 7 times m^3/3
  if (status != ARL_ENGINE_OK) return status;
  c->w = lay_out(m, work);
  status = solve_chain(chart, c->ch, delta, &c->w, &c->sv);
  if (status != ARL_ENGINE_OK) return status;
  open_walk(c->ch, &c->w, delta, chart, c->sv, acc.eps, &c->k);
  // Every step of the iteration keeps a bracket of rho: none means its very
  // first step failed (never seen), and the result would have no rho.
  if (!c->k.have_rho) return ARL_ENGINE_NOT_CONVERGED;
  return ARL_ENGINE_OK;
}

// rho = 1 - d and its bracket 1 - d -+ d d_error, held in [0, 1]: Q is
// non-negative and sub-stochastic, so rho lies there, and where it is 0 or 1
// to rounding (a chain that signals at once has d = 1 with an error of
// 2^-50) the bracket's error would take it out. Cut to [0, 1], the bracket
// still holds rho (two brackets of it meet in one) and rho stays inside.
double unit_interval(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

void rho_of(const walker& k, double* rho, double* lo, double* hi) {
  const double spread = k.d_error * k.d;
  *rho = unit_interval(1.0 - k.d);
  *lo = unit_interval(1.0 - (k.d + spread));
  *hi = unit_interval(1.0 - (k.d - spread));
}

int32_t finish(chart_arl_result* r, int32_t status) {
  r->status = status;
  if (status != ARL_ENGINE_OK) r->arl = NAN_VALUE;
  return status;
}

}  // namespace

int64_t arl_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc) {
  static_cast<void>(acc);
  const int32_t m = chain_states(chart.rules);
  return m < 0 ? -1 : work_for(m);
}

int32_t arl(const shewhart_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result) {
  result->arl = NAN_VALUE;
  result->error = NAN_VALUE;
  result->nodes = 0;
  result->panels = 0;
  const int32_t checked = check_arguments(chart, delta, acc);
  if (checked != ARL_ENGINE_OK) return finish(result, checked);
  chain ch;
  build_chain(chart.rules, &ch);
  result->nodes = ch.m;
  if (work == nullptr || work_doubles < work_for(ch.m)) return finish(result, ARL_ENGINE_SMALL_WORK);
  const x87_extended_scope extended;  // 64-bit precision for the long double solve
  layout w = lay_out(ch.m, work);
  solved sv;
  const int32_t status = solve_chain(chart, ch, delta, &w, &sv);
  if (status != ARL_ENGINE_OK) return finish(result, status);
  result->error = sv.error;
  if (sv.error > acc.eps) return finish(result, ARL_ENGINE_IMPRECISE);
  result->arl = static_cast<double>(sv.arl);
  return finish(result, ARL_ENGINE_OK);
}

int64_t rl_distribution_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc, int64_t upto) {
  if (upto < 1 || upto > (int64_t{1} << 40)) return -1;
  return arl_work_doubles(chart, acc);
}

int32_t rl_distribution(const shewhart_chart& chart, double delta, const rl_accuracy& acc, int64_t upto,
                        double* survival, double* distribution, double* work, int64_t work_doubles,
                        rl_distribution_result* result) {
  result->error = NAN_VALUE;
  result->mean = NAN_VALUE;
  result->mean_error = NAN_VALUE;
  result->rho = NAN_VALUE;
  result->rho_lo = NAN_VALUE;
  result->rho_hi = NAN_VALUE;
  result->tail_from = 0;
  result->nodes = 0;
  result->panels = 0;
  const auto done = [&](int32_t status) {
    result->status = status;
    return status;
  };
  int32_t status = check_arguments(chart, delta, acc);
  if (status != ARL_ENGINE_OK) return done(status);
  if (upto < 1 || upto > (int64_t{1} << 40) || survival == nullptr) return done(ARL_ENGINE_BAD_ARGUMENT);
  const x87_extended_scope extended;  // 64-bit precision for the long double solve and walk
  walk_call call;
  status = open_call(chart, delta, acc, work, work_doubles, &call, &result->nodes);
  if (status != ARL_ENGINE_OK) return done(status);
  walker& k = call.k;
  budget& b = call.b;
  const solved& sv = call.sv;
  double worst = 0.0;
  double s_prev = 1.0;
  double f_prev = 0.0;
  for (int64_t n = 1; n <= upto; ++n) {
    if (!k.settled && !k.vanished && n > RL_MAX_STEPS) return done(ARL_ENGINE_NOT_CONVERGED);
    double s = 0.0;
    double f = 0.0;
    double e = 0.0;
    status = walk_step(&k, &b, &s, &f, &e);
    if (status != ARL_ENGINE_OK) return done(status);
    if (k.settled && n > k.from) {
      status = spend(&b, 8, n);  // the tail's exponentials
      if (status != ARL_ENGINE_OK) return done(status);
    }
    s = s < s_prev ? s : s_prev;
    f = f > f_prev ? f : f_prev;
    survival[n - 1] = s;
    if (distribution != nullptr) distribution[n - 1] = f;
    s_prev = s;
    f_prev = f;
    if (e > worst) worst = e;
  }
  // Beyond eps: the bound, and NaNs for the values (as on every status but OK).
  result->error = worst;
  if (worst > acc.eps) return done(ARL_ENGINE_IMPRECISE);
  result->mean = static_cast<double>(sv.arl);
  result->mean_error = sv.error;
  rho_of(k, &result->rho, &result->rho_lo, &result->rho_hi);
  result->tail_from = k.settled && k.from < upto ? k.from : 0;
  return done(ARL_ENGINE_OK);
}

int64_t rl_quantile_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc, int32_t count) {
  if (count < 1 || count > (1 << 20)) return -1;
  return arl_work_doubles(chart, acc);
}

int32_t rl_quantiles(const shewhart_chart& chart, double delta, const rl_accuracy& acc, const double* alpha,
                     int32_t count, int64_t* quantile, double* margin, double* level_error, double* work,
                     int64_t work_doubles, rl_quantile_result* result) {
  result->error = NAN_VALUE;
  result->rho = NAN_VALUE;
  result->nodes = 0;
  result->panels = 0;
  const auto done = [&](int32_t status) {
    result->status = status;
    return status;
  };
  int32_t status = check_arguments(chart, delta, acc);
  if (status != ARL_ENGINE_OK) return done(status);
  if (count < 1 || count > (1 << 20) || alpha == nullptr || quantile == nullptr) {
    return done(ARL_ENGINE_BAD_ARGUMENT);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!finite(alpha[i]) || alpha[i] <= 0.0 || alpha[i] >= 1.0) return done(ARL_ENGINE_BAD_ARGUMENT);
  }
  const x87_extended_scope extended;  // 64-bit precision for the long double solve and walk
  walk_call call;
  status = open_call(chart, delta, acc, work, work_doubles, &call, &result->nodes);
  if (status != ARL_ENGINE_OK) return done(status);
  walker& k = call.k;
  budget& b = call.b;
  // Each level is judged where its probability is accurate: alpha < 1/2 by
  // F_n >= alpha, the others by S_n <= 1 - alpha.
  const auto by_f = [&](int32_t i) { return alpha[i] < 0.5; };
  const auto hit = [&](int32_t i, double s, double f) { return by_f(i) ? f >= alpha[i] : s <= 1.0 - alpha[i]; };
  const auto value = [&](int32_t i, double s, double f) { return by_f(i) ? f : s; };
  const auto target = [&](int32_t i) { return by_f(i) ? alpha[i] : 1.0 - alpha[i]; };
  int32_t open = count;
  for (int32_t i = 0; i < count; ++i) quantile[i] = 0;
  double worst = 0.0;
  // Records level i found at step n: the values at n and n - 1.
  const auto found = [&](int32_t i, int64_t n, double s, double f, double e, double s1, double f1, double e1) {
    quantile[i] = n;
    const double a = std::fabs(value(i, s, f) - target(i));
    const double c = std::fabs(value(i, s1, f1) - target(i));
    if (margin != nullptr) margin[i] = (n == 1 || a < c) ? a : c;
    const double le = e > e1 ? e : e1;
    if (level_error != nullptr) level_error[i] = le;
    if (le > worst) worst = le;
    --open;
  };
  double s_prev = 1.0;
  double f_prev = 0.0;
  double e_prev = 0.0;
  while (open > 0 && !k.settled) {
    if (k.n >= RL_MAX_STEPS) return done(ARL_ENGINE_NOT_CONVERGED);
    double s = 0.0;
    double f = 0.0;
    double e = 0.0;
    status = walk_step(&k, &b, &s, &f, &e);
    if (status != ARL_ENGINE_OK) return done(status);
    s = s < s_prev ? s : s_prev;
    f = f > f_prev ? f : f_prev;
    for (int32_t i = 0; i < count; ++i) {
      if (quantile[i] == 0 && hit(i, s, f)) found(i, k.n, s, f, e, s_prev, f_prev, e_prev);
    }
    s_prev = s;
    f_prev = f;
    e_prev = e;
  }
  // The levels still open lie in the geometric tail from k.from: the step
  // from the logarithms, then checked on the tail itself.
  const auto tail_at = [&](int64_t j, double* s, double* f, double* e) {
    if (j == 0) {
      *s = k.s_from;
      *f = k.f_from;
      *e = e_prev;
      return;
    }
    walker t = k;
    t.n = k.from + j - 1;
    walk_step(&t, &b, s, f, e);
  };
  for (int32_t i = 0; i < count && open > 0; ++i) {
    if (quantile[i] != 0) continue;
    int64_t j = 1;
    if (k.d < 1.0 && k.s_from > 0.0) {
      // S_from (1 - d)^j <= 1 - alpha, or the F form of it.
      const double want = by_f(i) ? 1.0 - (alpha[i] - k.f_from) / k.s_from : (1.0 - alpha[i]) / k.s_from;
      if (want > 0.0 && want < 1.0) {
        const double lw = std::log(want);  // < 0, as ell
        if (!(lw > 0x1p52 * k.ell)) return done(ARL_ENGINE_UNUSABLE);  // beyond 2^52 steps
        const double guess = std::ceil(lw / k.ell);
        j = guess < 1.0 ? 1 : static_cast<int64_t>(guess);
      }
    }
    double s = 0.0;
    double f = 0.0;
    double e = 0.0;
    tail_at(j, &s, &f, &e);
    for (int32_t g = 0; g < 64 && !hit(i, s, f); ++g) tail_at(++j, &s, &f, &e);
    double s1 = 0.0;
    double f1 = 0.0;
    double e1 = 0.0;
    tail_at(j - 1, &s1, &f1, &e1);
    for (int32_t g = 0; g < 64 && j > 1 && hit(i, s1, f1); ++g) {
      --j;
      s = s1;
      f = f1;
      e = e1;
      tail_at(j - 1, &s1, &f1, &e1);
    }
    if (!hit(i, s, f)) return done(ARL_ENGINE_NOT_CONVERGED);
    found(i, k.from + j, s, f, e, s1, f1, e1);
  }
  result->error = worst;
  if (worst > acc.eps) return done(ARL_ENGINE_IMPRECISE);
  double lo = 0.0;
  double hi = 0.0;
  rho_of(k, &result->rho, &lo, &hi);
  return done(ARL_ENGINE_OK);
}

}  // namespace zbk
