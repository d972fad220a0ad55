// Every name of the installed library headers (zobekrun/numeric.h, normal.h,
// ewma.h, arl_engine.h), as X-macro lists. public_side.cpp expands them against the
// installed headers alone, internal_side.cpp against the project's own
// headers; api_test.cpp checks that both give the same facts.
#pragma once

#include <map>
#include <string>

// X is applied to each name with no separator, so the macro passed in must end its own statement.
// A listed name that either set of headers lacks stops that side from compiling, while a function
// declared but not listed here goes unchecked. Adding one therefore means adding it to this list.
#define ZBK_API_FUNCTIONS(X)                                                                                      \
  X(num_exp)                                                                                                      \
  X(scale_pow2) X(num_erf) X(num_erfc) X(normal_cdf) X(num_pow) X(vec_axpy) X(vec_dot) X(lin_solve) X(lin_logdet) \
      X(mills_ratio) X(num_log1p) X(normal_log_tails) X(normal_quantile) X(normal_mixture_compute)                \
          X(normal_mixture_eval) X(normal_mixture_quantile) X(log_add) X(normal_cdf_difference)                   \
              X(inverse_gaussian_cdf) X(ewma_arl_value) X(num_gauss_legendre) X(ewma_engine_work_doubles)         \
                  X(ewma_arl_nodes) X(ewma_arl_panels) X(accurate_arl_work_doubles) X(accurate_arl)               \
                      X(arl_engine_solve)

// Integer and floating-point constants can share this list because value_text chooses the format
// from the type of each. The type name is part of the fact, so a constant that keeps its value but
// changes from int to double still counts as a difference.
#define ZBK_API_CONSTANTS(X)                                                                                      \
  X(LIN_FACTOR_SOLVE)                                                                                             \
  X(LIN_SOLVE_ONLY) X(LIN_DETERMINANT) X(LIN_OK) X(LIN_ZERO_ROW) X(LIN_SMALL_PIVOT) X(LIN_SMALL_LAST_PIVOT)       \
      X(LIN_DET_OVERFLOW) X(LIN_BAD_ORDER) X(LIN_MAX_ORDER) X(LIN_PIVOT_TOL) X(NORMAL_LN_SQRT_2PI)                \
          X(NORMAL_QUANTILE_AT_ZERO) X(NORMAL_QUANTILE_AT_ONE) X(NORMAL_QUANTILE_TAIL_FAILED) X(MIXTURE_PREPARED) \
              X(MIXTURE_EVALUATE) X(MIXTURE_QUANTILE_LOWER) X(MIXTURE_QUANTILE_UPPER) X(MIXTURE_STAGE_BELOW)      \
                  X(MIXTURE_STAGE_BRACKET) X(MIXTURE_STAGE_ABOVE) X(MIXTURE_LOG_ZERO) X(MIXTURE_SD_FLOOR)         \
                      X(EWMA_ARL_OK) X(EWMA_ARL_MISSING_ARG) X(EWMA_ARL_INVALID_DELTA) X(EWMA_ARL_INVALID_LAMBDA) \
                          X(EWMA_ARL_INVALID_K) X(EWMA_ARL_NO_SIGNAL) X(EWMA_ARL_SINGULAR) X(EWMA_ARL_BELOW_ONE)  \
                              X(EWMA_ARL_IMPOSSIBLE) X(GL_OK) X(GL_BAD_ORDER) X(GL_MAX_ORDER) X(ARL_ENGINE_OK)    \
                                  X(ARL_ENGINE_BAD_ARGUMENT) X(ARL_ENGINE_BAD_NODES) X(ARL_ENGINE_SMALL_WORK)     \
                                      X(ARL_ENGINE_SINGULAR) X(ARL_ENGINE_UNUSABLE) X(ARL_ENGINE_NOT_CONVERGED)   \
                                          X(ARL_ENGINE_MIN_LAMBDA) X(ARL_ENGINE_MAX_K) X(ARL_ENGINE_MAX_SHIFT)    \
                                              X(ARL_ENGINE_MAX_NODES) X(ACCURATE_ARL_ORDER) X(ACCURATE_ARL_WIDTH) \
                                                  X(ACCURATE_ARL_MAX_NODES)

// Here X takes two arguments, the record and the member, and X(logdet_result, sign) gives the key
// "member logdet_result.sign". A member added to a record but not to this list can show up only
// through the record's size or alignment, and not even there if it fits into existing padding.
#define ZBK_API_MEMBERS(X)                                                                                    \
  X(logdet_result, sign)                                                                                      \
  X(logdet_result, log_abs_det) X(normal_mixture, flags) X(normal_mixture, mode) X(normal_mixture, state)     \
      X(normal_mixture, x) X(normal_mixture, target) X(normal_mixture, p) X(normal_mixture, q)                \
          X(normal_mixture, count) X(normal_mixture, weights) X(normal_mixture, means) X(normal_mixture, sds) \
              X(normal_mixture, log_cdf) X(normal_mixture, log_sf) X(normal_mixture, log_pdf)                 \
                  X(accurate_arl_result, arl) X(accurate_arl_result, error) X(accurate_arl_result, nodes)     \
                      X(accurate_arl_result, panels) X(accurate_arl_result, status)

// sizeof and alignof need complete types, so a forward declaration is not enough for a name listed
// here. ewma_arl_status has no entries in the member list, so its size and alignment are the whole
// check on it as a type.
#define ZBK_API_RECORDS(X) X(logdet_result) X(normal_mixture) X(ewma_arl_status) X(accurate_arl_result)

namespace zbk::test {

// "function NAME" -> its type and address, "constant NAME" -> its type and
// value (a double as its bit pattern), "member RECORD.NAME" -> its type and
// offset, "record NAME" -> its size and alignment.
using api_facts = std::map<std::string, std::string>;

// The two functions are defined in separate translation units, because both sets of headers
// declare the same names. Just strings pass between them, and both must be linked into the same
// program for the function addresses to agree.
api_facts public_api_facts();
api_facts internal_api_facts();

}  // namespace zbk::test
