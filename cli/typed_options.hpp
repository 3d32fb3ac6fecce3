#pragma once
// Options that take a value keep it exactly as typed: "--bonus-ball-delta -2.5", "--days=" and
// "--days ''" included. Before CLI11 sees the command line, every value of every command's
// value options is set aside and replaced by a mark; after parsing, the marks are replaced by
// the values again. CLI11 thus never mistakes a value for an option, nor drops an empty one.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

struct TypedOptions {
    std::vector<std::string> names;                      // "--days", of every command
    std::vector<std::string*> texts;                     // options with a default text
    std::vector<std::optional<std::string>*> optionals;  // options that may be absent
    std::vector<std::vector<std::string>*> lists;        // options that may be given often
    std::vector<std::string> repeatable;                 // their names
};

// Adds "--name" to app as a value option whose text lands in target (which holds its default).
CLI::Option* add_text_option(CLI::App& app, TypedOptions& values, const std::string& name,
                             std::string& target, const std::string& help);
CLI::Option* add_optional_option(CLI::App& app, TypedOptions& values, const std::string& name,
                                 std::optional<std::string>& target, const std::string& help);
// Adds "--name" to app as a value option that may be given any number of times; each value
// is appended to target in command-line order.
CLI::Option* add_list_option(CLI::App& app, TypedOptions& values, const std::string& name,
                             std::vector<std::string>& target, const std::string& help);

// The command line with every value set aside: args holds what CLI11 parses.
struct SetAside {
    std::vector<std::string> args;
    std::vector<std::string> values;
    std::string repeated;  // a value option other than a list given more than once, or empty
};

SetAside set_values_aside(const std::vector<std::string>& args, const TypedOptions& values);
// Puts the set-aside values back into the options' targets after parsing.
void restore_values(const TypedOptions& values, const SetAside& aside);

}  // namespace kestrel::cli
