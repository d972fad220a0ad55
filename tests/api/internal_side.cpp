// The facts of the library's names as the project's own headers give them.
#include "ewma/arl_engine.h"
#include "ewma/ewma_arl.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/lin_logdet.h"
#include "numeric/lin_solve.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/mixture_quantile.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "numeric/normal_cdf.h"
#include "numeric/pow.h"
#include "numeric/vec.h"

#include "api_facts.h"

namespace zbk::test {
ZBK_API_FACTS(internal_api_facts)
}  // namespace zbk::test
