// The option loop the subcommands share.
//
// A command describes its options in a table and its argument words by a
// rule; parse_options walks argv once, from argv[1], in order:
//   - "--" ends the options: every later word is an argument;
//   - a word that the command's `is_option` takes for an option is looked up
//     in the table: a flag by its exact name ("--exact"), an option with a
//     value as "--name VALUE" (the next word, whatever it is) or
//     "--name=VALUE";
//   - any other word is an argument, kept in order.
// It stops at the first fault (an unknown option, a missing or refused value,
// an option with one value given a second time, one argument too many) and
// reports it with the word concerned, so that a command says what it wants in
// its own words and the first fault on the command line is the one reported.
// A value option takes one value unless it is marked `repeatable` (a list:
// each use adds to it, and its help says so); a second value would silently
// replace the first, so it is refused. A flag may be repeated (it says the
// same thing again). A flag marked `ends_parsing` (--help) stops the walk at
// once, without a fault.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zbk::cli {

// The members stand in the order the option tables give them (positional
// initialisers); the padding this leaves in a small table is of no account.
struct cli_option {  // NOLINT(clang-analyzer-optin.performance.Padding)
  const char* name;  // "--strict", "--threads"
  // A flag: set to true when the option is given.
  bool* flag = nullptr;
  // With a flag: nothing after it is read (--help answers whatever follows).
  bool ends_parsing = false;
  // An option with a value: `take` reads the value into `target`, false
  // refusing it. `needs` says what the value must be, for the message
  // "NAME needs NEEDS" ("a path", "a whole number from 1 to 1024").
  bool (*take)(const char* value, void* target) = nullptr;
  void* target = nullptr;
  const char* needs = nullptr;
  // A list option: each use adds to the list (--design, --lambda).
  bool repeatable = false;
};

struct command_syntax {
  const char* command;  // "arl", for the messages
  std::span<const cli_option> options;
  // Which words (before "--") are options; any other word is an argument.
  bool (*is_option)(const char* word);
  // How many arguments the command takes at most, and what it says when
  // given one more ("more than one input file").
  size_t max_arguments;
  const char* too_many;
};

enum class option_fault { NONE, UNKNOWN_OPTION, MISSING_VALUE, REFUSED_VALUE, REPEATED_OPTION, TOO_MANY_ARGUMENTS };

struct option_result {
  option_fault fault = option_fault::NONE;
  const char* word = nullptr;          // the word at fault
  const cli_option* option = nullptr;  // the option whose value is missing, refused or repeated
  const char* value = nullptr;         // the value refused, or given the second time
  const char* first = nullptr;         // REPEATED_OPTION: the value given the first time
  std::string reason;                  // REFUSED_VALUE: what refuse_value said, or empty
};

// Called by a `take` that refuses its value, to say why in more words than
// `needs` (the piece of a list at fault, the limit passed); the message of
// the refusal gives it after the value, as it is (a `take` escapes the text
// it quotes). Only parse_options reads it.
void refuse_value(std::string reason);

// Walks argv[1..argc-1] as described above; the arguments go to `arguments`
// (cleared first).
option_result parse_options(int argc, char** argv, const command_syntax& syntax, std::vector<const char*>& arguments);

// Prints the fault on standard error as "zobekrun COMMAND: ..." (an unknown
// option with a pointer to COMMAND --help; a refused value as "NAME needs
// NEEDS, not 'VALUE'", and ": REASON" after it when the `take` gave a
// reason; a repeated option with both values).
void report_option_fault(const command_syntax& syntax, const option_result& r);

// parse_options, and report_option_fault for a fault: false after saying
// what is wrong.
bool parse_command_line(int argc, char** argv, const command_syntax& syntax, std::vector<const char*>& arguments);

// Recognises "NAME VALUE" and "NAME=VALUE" at argv[i]. Returns the number of
// words taken (0: not this option), or -1 when the value is missing (NAME
// the last word, or "NAME=" with nothing after it). Sets *value.
int match_value_option(int argc, char** argv, int i, const char* name, const char** value);

// Option words: a word that starts with '-' and is more than "-" (a lone "-"
// is an argument, standard input for a file).
bool dashed_word(const char* word);

// `take` for a value kept as written (`target` a const char**).
bool take_text(const char* value, void* target);

}  // namespace zbk::cli
