// A command's options as one table: the command line is parsed by it, and
// a batch passes each option that was given on to its workers by it, in
// the table's own spelling, so that an option needs writing down once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// Declared only: the parser's header is heavy to compile, and only the
// files that define options include it (tool/option_binding.h).
namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace meps {

// What a worker of a batch is told of an option that was given.
enum class Passing {
  AsGiven,
  // A file, named absolutely, so that messages name it as the batch would.
  AsFile,
  AsFileOrNone,  // the same, or the word none
  Never,         // it is the batch's own
};

template <typename Options>
struct OptionSpec {
  using Member = std::variant<bool Options::*, int Options::*, std::string Options::*,
                              std::optional<int> Options::*, std::optional<std::string> Options::*,
                              std::optional<std::filesystem::path> Options::*>;

  std::string names;  // as CLI11 takes them: "--jobs,-j"; the first is passed on
  std::string description;
  Member member;                                  // a bool is a flag, off unless given
  void (*refine)(CLI::Option& option) = nullptr;  // checks and the default shown
  Passing passing = Passing::AsGiven;
};

template <typename Options>
using OptionTable = std::vector<OptionSpec<Options>>;

namespace option_words {

inline std::string Word(const std::string& text) {
  return text;
}
inline std::string Word(int number) {
  return std::to_string(number);
}
inline std::string Word(const std::filesystem::path& path) {
  return path.string();
}
template <typename Value>
std::string Word(const std::optional<Value>& value) {
  return Word(*value);
}

inline std::string Passed(const std::string& word, Passing passing) {
  if (passing == Passing::AsFile || (passing == Passing::AsFileOrNone && word != "none")) {
    return std::filesystem::absolute(word).string();
  }
  return word;
}

}  // namespace option_words

// The words that give a worker the options of table that options holds
// other than their defaults, but those Passing::Never.
template <typename Options>
std::vector<std::string> PassedOn(const Options& options, const OptionTable<Options>& table) {
  const Options defaults{};
  std::vector<std::string> words;
  for (const OptionSpec<Options>& spec : table) {
    if (spec.passing == Passing::Never) continue;
    std::visit(
        [&](auto member) {
          const auto& value = options.*member;
          if (value == defaults.*member) return;
          words.push_back(spec.names.substr(0, spec.names.find(',')));
          if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, bool>) {
            words.push_back(option_words::Passed(option_words::Word(value), spec.passing));
          }
        },
        spec.member);
  }
  return words;
}

}  // namespace meps
