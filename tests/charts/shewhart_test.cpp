#include "charts/shewhart.h"

#include <gtest/gtest.h>

namespace zbk {
namespace {
TEST(ShewhartChart, Builds) { SUCCEED(); }
}  // namespace
}  // namespace zbk
