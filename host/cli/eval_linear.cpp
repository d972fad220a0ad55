#include "host/cli/eval_registry.h"

namespace zbk::cli {

std::span<const eval_entry> eval_entries_linear() { return {}; }

}  // namespace zbk::cli
