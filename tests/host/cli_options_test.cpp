// The option loop the subcommands share, on a command of its own: which words
// are options, values in both forms, the first fault and its word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/cli/options.h"

namespace zbk::cli {
namespace {

// A value made only of digits.
bool take_digits(const char* value, void* target) {
  if (*value == '\0' || std::strspn(value, "0123456789") != std::strlen(value)) return false;
  *static_cast<const char**>(target) = value;
  return true;
}

struct parsed {
  option_fault fault;
  std::string word, option;  // the word at fault and the option it concerns
  std::vector<std::string> arguments;
  bool alpha = false, help = false;
  std::string size, name;  // "-" when not given
};

// Parses `words` as the command "demo": --alpha, --help (ends parsing),
// --size N (digits), --name TEXT, at most two arguments.
parsed parse(std::vector<std::string> words) {
  parsed p;
  const char* size = "-";
  const char* name = "-";
  const cli_option options[] = {
      {"--alpha", &p.alpha},
      {"--help", &p.help, true},
      {"--size", nullptr, false, take_digits, &size, "digits"},
      {"--name", nullptr, false, take_text, &name, "a name"},
  };
  const command_syntax syntax{"demo", options, dashed_word, 2, "two arguments at most"};
  words.insert(words.begin(), "demo");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  std::vector<const char*> arguments{"stale"};
  const option_result r = parse_options(static_cast<int>(argv.size()), argv.data(), syntax, arguments);
  p.fault = r.fault;
  if (r.word != nullptr) p.word = r.word;
  if (r.option != nullptr) p.option = r.option->name;
  for (const char* a : arguments) p.arguments.emplace_back(a);
  p.size = size;
  p.name = name;
  return p;
}

TEST(CliOptions, WordsOptionsValuesAndTheEndOfOptions) {
  struct row {
    std::vector<std::string> words;
    std::vector<std::string> arguments;
    bool alpha;
    std::string size, name;
  };
  const row rows[] = {
      {{}, {}, false, "-", "-"},
      {{"x", "--alpha", "y"}, {"x", "y"}, true, "-", "-"},  // options anywhere
      {{"--size", "5"}, {}, false, "5", "-"},
      {{"--name", "--alpha"}, {}, false, "-", "--alpha"},  // the next word, whatever it is
      {{"--name", ""}, {}, false, "-", ""},                // an empty word is a value
      {{"--name=a=b"}, {}, false, "-", "a=b"},
      {{"-", "--alpha"}, {"-"}, true, "-", "-"},  // a lone dash is an argument
      {{"--", "--alpha", "-x"}, {"--alpha", "-x"}, false, "-", "-"},
      {{"--alpha", "--", "--"}, {"--"}, true, "-", "-"},
      {{"a", "--", "b"}, {"a", "b"}, false, "-", "-"},
  };
  for (const row& r : rows) {
    const parsed p = parse(r.words);
    SCOPED_TRACE(::testing::PrintToString(r.words));
    EXPECT_EQ(p.fault, option_fault::NONE);
    EXPECT_EQ(p.word, "");
    EXPECT_EQ(p.arguments, r.arguments);
    EXPECT_EQ(p.alpha, r.alpha);
    EXPECT_FALSE(p.help);
    EXPECT_EQ(p.size, r.size);
    EXPECT_EQ(p.name, r.name);
  }
}

TEST(CliOptions, TheFirstFaultIsReportedWithItsWord) {
  struct row {
    std::vector<std::string> words;
    option_fault fault;
    std::string word;
    std::string option;  // the option of a value fault
  };
  const row rows[] = {
      {{"--bogus"}, option_fault::UNKNOWN_OPTION, "--bogus", ""},
      {{"-a"}, option_fault::UNKNOWN_OPTION, "-a", ""},
      {{"--alpha=1"}, option_fault::UNKNOWN_OPTION, "--alpha=1", ""},  // a flag takes no value
      {{"--sizes=3"}, option_fault::UNKNOWN_OPTION, "--sizes=3", ""},  // no prefix match
      {{"--siz", "3"}, option_fault::UNKNOWN_OPTION, "--siz", ""},
      {{"--size"}, option_fault::MISSING_VALUE, "--size", "--size"},
      {{"--size="}, option_fault::MISSING_VALUE, "--size=", "--size"},
      {{"--name"}, option_fault::MISSING_VALUE, "--name", "--name"},
      {{"--size", "x"}, option_fault::REFUSED_VALUE, "--size", "--size"},
      {{"--size=1x"}, option_fault::REFUSED_VALUE, "--size=1x", "--size"},
      {{"a", "b", "c", "--bogus"}, option_fault::TOO_MANY_ARGUMENTS, "c", ""},  // in order
      {{"--bogus", "a", "b", "c"}, option_fault::UNKNOWN_OPTION, "--bogus", ""},
      {{"--bogus", "--help"}, option_fault::UNKNOWN_OPTION, "--bogus", ""},
      {{"--size", "x", "--bogus"}, option_fault::REFUSED_VALUE, "--size", "--size"},
      // A single-valued option takes one value: a second one is refused.
      {{"--size=7", "--size", "8"}, option_fault::REPEATED_OPTION, "--size", "--size"},
      {{"--name", "a", "--alpha", "--name=a"}, option_fault::REPEATED_OPTION, "--name=a", "--name"},
  };
  for (const row& r : rows) {
    const parsed p = parse(r.words);
    SCOPED_TRACE(::testing::PrintToString(r.words));
    EXPECT_EQ(p.fault, r.fault);
    EXPECT_EQ(p.word, r.word);
    EXPECT_EQ(p.option, r.option);
  }
}

TEST(CliOptions, AFlagThatEndsParsingLeavesTheRestUnread) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help", "--bogus"}, {"a", "b", "--help", "c"}, {"--help", "--size"}}) {
    const parsed p = parse(words);
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(p.fault, option_fault::NONE);
    EXPECT_TRUE(p.help);
  }
  const parsed after = parse({"--", "--help"});
  EXPECT_FALSE(after.help);
  EXPECT_EQ(after.arguments, std::vector<std::string>{"--help"});
}

TEST(CliOptions, ValueOptionsMatchedOnTheirOwn) {
  std::string words[] = {"prog", "--module", "m.so", "--module=", "--module=x.so", "--modules", "--module"};
  char* argv[7];
  for (int i = 0; i < 7; ++i) argv[i] = words[i].data();
  const char* value = nullptr;
  EXPECT_EQ(match_value_option(7, argv, 1, "--module", &value), 2);
  EXPECT_STREQ(value, "m.so");
  EXPECT_EQ(match_value_option(7, argv, 3, "--module", &value), -1);
  EXPECT_EQ(match_value_option(7, argv, 4, "--module", &value), 1);
  EXPECT_STREQ(value, "x.so");
  EXPECT_EQ(match_value_option(7, argv, 5, "--module", &value), 0);
  EXPECT_EQ(match_value_option(7, argv, 6, "--module", &value), -1);  // the last word
  EXPECT_EQ(match_value_option(7, argv, 2, "--module", &value), 0);
}

}  // namespace
}  // namespace zbk::cli
