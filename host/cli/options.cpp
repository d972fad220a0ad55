/*
 * Walks a command line against a command's option table, storing values through the table's
 * pointers and stopping at the first fault. The fault travels back as a result that holds pointers
 * into argv and the table, and printing it is a separate step, so a command can word its own
 * messages. A reader that refuses a value leaves its reason in a variable of this file, which the
 * walk collects straight after the call; this makes parsing unfit for several threads at once.
 */
#include "host/cli/options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/cli/number_text.h"

namespace zbk::cli {

namespace {

// The option of the table that `word` names, with the words it takes (0 when
// none names it; -1 for a value option whose value is missing).
const cli_option* find_option(int argc, char** argv, int i, std::span<const cli_option> options, int* taken,
                              const char** value) {
  for (const cli_option& o : options) {
    // A null `take` is what makes an entry a flag, so "--exact=1" does not match the flag
    // "--exact".
    if (o.take == nullptr) {
      if (std::strcmp(argv[i], o.name) != 0) continue;
      *taken = 1;
      return &o;
    }
    // A missing value (-1) counts as a match as well, so that the message can name the option.
    const int n = match_value_option(argc, argv, i, o.name, value);
    if (n == 0) continue;
    *taken = n;
    return &o;
  }
  *taken = 0;
  return nullptr;
}

// What the `take` being called said about a refusal. The command line is read
// on one thread, once; parse_options clears it before each call.
std::string refusal_reason;

option_result fault_at(option_fault fault, const char* word, const cli_option* o = nullptr) {
  option_result r;
  r.fault = fault;
  r.word = word;
  r.option = o;
  return r;
}

// The value given to `o` before, or null the first time.
const char* earlier_value(const std::vector<std::pair<const cli_option*, const char*>>& given, const cli_option* o) {
  // Options are told apart by their address in the table, so the table must stay in place during
  // the walk.
  for (const auto& g : given) {
    if (g.first == o) return g.second;
  }
  return nullptr;
}

}  // namespace

void refuse_value(std::string reason) { refusal_reason = std::move(reason); }

option_result parse_options(int argc, char** argv, const command_syntax& syntax, std::vector<const char*>& arguments) {
  arguments.clear();
  std::vector<std::pair<const cli_option*, const char*>> given;  // value options met, with their values
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_done && syntax.is_option(word)) {
      if (std::strcmp(word, "--") == 0) {
        options_done = true;
        continue;
      }
      int taken = 0;
      const char* value = nullptr;
      const cli_option* o = find_option(argc, argv, i, syntax.options, &taken, &value);
      if (o == nullptr) return fault_at(option_fault::UNKNOWN_OPTION, word);
      // This must come before any use of `value`, which is still null in this case.
      if (taken < 0) return fault_at(option_fault::MISSING_VALUE, word, o);
      if (o->take == nullptr) {
        *o->flag = true;
        // Leaving the loop returns no fault, though later words are unread. What earlier options
        // stored remains, so the caller has to test the flag itself.
        if (o->ends_parsing) break;
      } else {
        if (!o->repeatable) {
          // Checked before `take` runs, so the target still holds the first value when the second
          // is refused.
          if (const char* first = earlier_value(given, o); first != nullptr) {
            option_result r = fault_at(option_fault::REPEATED_OPTION, word, o);
            r.value = value;
            r.first = first;
            return r;
          }
          given.emplace_back(o, value);
        }
        // Without this, a reason left by an earlier `take` that spoke up but accepted its value
        // would be reported for this one.
        refusal_reason.clear();
        if (!o->take(value, o->target)) {
          option_result r = fault_at(option_fault::REFUSED_VALUE, word, o);
          r.value = value;
          r.reason.swap(refusal_reason);
          return r;
        }
      }
      // The loop adds one itself: "--name VALUE" takes 2 words and skips 1 here, "--name=VALUE"
      // skips none. The skipped value never meets `is_option`, so it may start with a dash.
      i += taken - 1;
      continue;
    }
    // Tested before the push, so a maximum of 0 refuses the first argument.
    if (arguments.size() == syntax.max_arguments) return fault_at(option_fault::TOO_MANY_ARGUMENTS, word);
    arguments.push_back(word);
  }
  return {};
}

// A value option must have `needs` set, as two of the messages print it.
void report_option_fault(const command_syntax& syntax, const option_result& r) {
  switch (r.fault) {
    case option_fault::NONE: break;
    case option_fault::UNKNOWN_OPTION:
      std::fprintf(stderr, "zobekrun %s: unknown option '%s' (see zobekrun %s --help)\n", syntax.command, r.word,
                   syntax.command);
      break;
    case option_fault::MISSING_VALUE:
      std::fprintf(stderr, "zobekrun %s: %s needs %s\n", syntax.command, r.option->name, r.option->needs);
      break;
    case option_fault::REFUSED_VALUE:
      std::fprintf(stderr, "zobekrun %s: %s needs %s, not '%s'%s%s\n", syntax.command, r.option->name, r.option->needs,
                   escaped_text(r.value).c_str(), r.reason.empty() ? "" : ": ", r.reason.c_str());
      break;
    case option_fault::REPEATED_OPTION:
      std::fprintf(stderr, "zobekrun %s: %s is given twice ('%s', then '%s'); it takes one value\n", syntax.command,
                   r.option->name, escaped_text(r.first).c_str(), escaped_text(r.value).c_str());
      break;
    case option_fault::TOO_MANY_ARGUMENTS:
      std::fprintf(stderr, "zobekrun %s: %s\n", syntax.command, syntax.too_many);
      break;
  }
}

bool parse_command_line(int argc, char** argv, const command_syntax& syntax, std::vector<const char*>& arguments) {
  const option_result r = parse_options(argc, argv, syntax, arguments);
  if (r.fault == option_fault::NONE) return true;
  report_option_fault(syntax, r);
  return false;
}

int match_value_option(int argc, char** argv, int i, const char* name, const char** value) {
  const char* word = argv[i];
  const size_t n = std::strlen(name);
  if (std::strncmp(word, name, n) != 0) return 0;
  if (word[n] == '\0') {
    if (i + 1 >= argc) return -1;
    *value = argv[i + 1];
    return 2;
  }
  // The character after the name decides, so "--group" does not match "--groups".
  if (word[n] != '=') return 0;
  // "--name=" counts as missing, whereas an empty next word after "--name" is taken as the value.
  if (word[n + 1] == '\0') return -1;
  *value = word + n + 1;
  return 1;
}

// "--" and "-5" both count as option words; an empty word does not, and its second character is
// not read.
bool dashed_word(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// Stores the pointer, not a copy, so the text must outlive the target's use.
bool take_text(const char* value, void* target) {
  *static_cast<const char**>(target) = value;
  return true;
}

}  // namespace zbk::cli
