// The tool's table of each chart family (host/cli/any_chart.h): the
// parameters it names are the record's fields, the solved and optimised
// parameters are among them, and the fields a comparison writes are the
// chart's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "host/cli/any_chart.h"

namespace zbk::cli {
namespace {

// Only the family tag is set here; the tests put in the parameter values they compare through the
// setters.
any_chart chart_of(chart_family f) {
  any_chart c;
  c.family = f;
  return c;
}

TEST(CliChartTraits, EachParameterIsItsOwnFieldOfTheRecord) {
  for (const chart_family f : CHART_FAMILIES) {
    SCOPED_TRACE(family_option_word(f));
    const family_traits& t = traits_of(f);
    ASSERT_GE(t.parameter_count, 1u);
    ASSERT_LE(t.arguments, t.parameter_count);
    any_chart c = chart_of(f);
    // All the parameters are written before any is read back, so two indexes sharing one field
    // show up: the later write would replace the earlier value. Index 0 gets 0.25, index 1 gets
    // 1.25, both exact in binary, so plain equality holds.
    for (size_t i = 0; i < t.parameter_count; ++i) set_parameter(c, i, 0.25 + static_cast<double>(i));
    for (size_t i = 0; i < t.parameter_count; ++i) {
      EXPECT_EQ(parameter_value(c, i), 0.25 + static_cast<double>(i)) << t.parameters[i].name;
    }
    // The arguments after DELTA set the first parameters, in order.
    const double after_delta[2] = {0.5, 0.75};
    // The array holds two values, so a family taking more than two arguments after DELTA needs a
    // longer one here.
    set_arguments(c, after_delta);
    for (size_t i = 0; i < t.arguments; ++i) EXPECT_EQ(parameter_value(c, i), after_delta[i]);
    // The extra one is DELTA itself, which is named but is not a parameter of the chart.
    EXPECT_EQ(argument_names(f).size(), 1 + t.arguments);
  }
}

TEST(CliChartTraits, TheSolvedAndOptimisedParametersAreTheNamedOnes) {
  for (const chart_family f : CHART_FAMILIES) {
    SCOPED_TRACE(family_option_word(f));
    const family_traits& t = traits_of(f);
    any_chart c = chart_of(f);
    ASSERT_LT(t.solved_index, t.parameter_count);
    EXPECT_STREQ(solved_parameter(f).name, t.parameters[t.solved_index].name);
    set_solved(c, 2.5);
    EXPECT_EQ(parameter_value(c, t.solved_index), 2.5);
    EXPECT_EQ(solved_value(c), 2.5);
    // A null name marks a family with nothing to optimise, whose optimised_index is then not
    // looked at.
    if (optimised_parameter(f).name == nullptr) continue;
    ASSERT_LT(t.optimised_index, t.parameter_count);
    ASSERT_NE(t.optimised_index, t.solved_index);
    EXPECT_STREQ(optimised_parameter(f).name, t.parameters[t.optimised_index].name);
    set_optimised(c, 0.125);
    EXPECT_EQ(parameter_value(c, t.optimised_index), 0.125);
    // Still 2.5 after 0.125 went into the optimised parameter: the two setters must not touch each
    // other's field.
    EXPECT_EQ(solved_value(c), 2.5);
  }
}

TEST(CliChartTraits, TheJsonFieldsAreTheChartsOwnAndTheFamilyReadsBack) {
  any_chart one_sided = chart_of(chart_family::EWMA);
  one_sided.ewma.sided = CHART_UPPER;
  any_chart charts[] = {chart_of(chart_family::EWMA), one_sided, chart_of(chart_family::CUSUM),
                        chart_of(chart_family::SHEWHART)};
  for (const any_chart& c : charts) {
    SCOPED_TRACE(chart_title(c));
    for (const std::string_view name : chart_json_fields(c)) {
      EXPECT_NE(chart_field(c, name).kind, chart_field_value::NONE) << name;
    }
    // Comparing two truth values checks both ways: barrier must be present for the one-sided EWMA
    // and absent for the other three charts.
    EXPECT_EQ(chart_field(c, "barrier").kind != chart_field_value::NONE,
              c.family == chart_family::EWMA && c.ewma.sided != CHART_TWO_SIDED);
    chart_family named = chart_family::SHEWHART;
    ASSERT_TRUE(take_family(family_option_word(c.family), &named));
    EXPECT_EQ(named, c.family);
  }
}

}  // namespace
}  // namespace zbk::cli
