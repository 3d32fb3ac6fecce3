/*
 * Swaps option values for numbered marks before CLI11 parses, then swaps the typed texts back into
 * the bound variables. The add functions must run first, since they record the names that
 * set_values_aside looks for and the target addresses that restore_values writes through. Those
 * targets must therefore stay alive and in place until restore_values has run. Parse the args of
 * the SetAside, and pass that same SetAside to restore_values, because a mark is just an index
 * into its values.
 */
#include "typed_options.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace kestrel::cli {
namespace {

constexpr char VALUE_MARK = '#';
constexpr std::string_view END_OF_OPTIONS = "--";

// Keeps each name once even when several commands share it, so the address of an entry in names
// can identify the option.
void register_name(TypedOptions& values, const std::string& name) {
    if (std::find(values.names.begin(), values.names.end(), name) == values.names.end()) {
        values.names.push_back(name);
    }
}

// The value option that arg is, with or without "=value", or nullptr.
const std::string* value_option_of(std::string_view arg, const TypedOptions& values) {
    // Without "=", find gives npos and substr keeps the whole argument; "--days=3" is looked up as
    // "--days".
    const std::string_view name = arg.substr(0, arg.find('='));
    for (const std::string& option : values.names) {
        if (name == option) {
            return &option;
        }
    }
    return nullptr;
}

std::string mark_of(std::size_t index) {
    return std::string(1, VALUE_MARK) + std::to_string(index);
}

// The value that a mark stands for; a text that is no mark of one of values is kept (a
// default text may start with the mark's character too).
void restore(std::string& text, const std::vector<std::string>& values) {
    if (text.empty() || text[0] != VALUE_MARK) {
        return;
    }
    std::size_t index = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, index);
    // The digits must run to the end of the text and index an existing value: with two values,
    // "#1" is replaced while "#1x" and "#2" stay.
    if (error == std::errc{} && stop == end && index < values.size()) {
        text = values[index];
    }
}

}  // namespace

CLI::Option* add_text_option(CLI::App& app, TypedOptions& values, const std::string& name,
                             std::string& target, const std::string& help) {
    register_name(values, name);
    values.texts.push_back(&target);
    return app.add_option(name, target, help)->type_name("TEXT");
}

CLI::Option* add_optional_option(CLI::App& app, TypedOptions& values, const std::string& name,
                                 std::optional<std::string>& target, const std::string& help) {
    register_name(values, name);
    values.optionals.push_back(&target);
    return app.add_option(name, target, help);
}

CLI::Option* add_list_option(CLI::App& app, TypedOptions& values, const std::string& name,
                             std::vector<std::string>& target, const std::string& help) {
    register_name(values, name);
    values.lists.push_back(&target);
    values.repeatable.push_back(name);
    // TakeAll keeps every occurrence, and refusing extra arguments stops one occurrence from also
    // taking the plain words after it.
    return app.add_option(name, target, help)
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
}

SetAside set_values_aside(const std::vector<std::string>& args, const TypedOptions& values) {
    SetAside result;
    std::unordered_set<const std::string*> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == END_OF_OPTIONS) {  // the rest are plain words, kept as they are
            result.args.insert(result.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                               args.end());
            break;
        }
        const std::string* option = value_option_of(arg, values);
        // Equal sizes mean that no "=" follows the name, so the value has to be the next argument.
        if (option == nullptr || (arg.size() == option->size() && i + 1 == args.size())) {
            result.args.push_back(arg);  // not a value option, or its value is missing
            continue;
        }
        const bool repeatable = std::find(values.repeatable.begin(), values.repeatable.end(),
                                          *option) != values.repeatable.end();
        // The insert comes first so that every occurrence is recorded; only the first offending
        // name is kept.
        if (!given.insert(option).second && !repeatable && result.repeated.empty()) {
            result.repeated = *option;
        }
        if (arg.size() > option->size()) {
            // "--days=" yields an empty value here, which still gets its own mark.
            result.values.push_back(arg.substr(option->size() + 1));
        } else {
            // Advancing i consumes the next argument whatever it looks like, even "--" or another
            // option's name.
            result.values.push_back(args[++i]);
        }
        // As the first value, "--days -2" becomes "--days=#0" with "-2" in values[0].
        result.args.push_back(*option + "=" + mark_of(result.values.size() - 1));
    }
    return result;
}

void restore_values(const TypedOptions& values, const SetAside& aside) {
    for (std::string* text : values.texts) {
        restore(*text, aside.values);
    }
    for (std::optional<std::string>* text : values.optionals) {
        // An option that was not given stays empty.
        if (text->has_value()) {
            restore(**text, aside.values);
        }
    }
    for (std::vector<std::string>* list : values.lists) {
        for (std::string& text : *list) {
            restore(text, aside.values);
        }
    }
}

}  // namespace kestrel::cli
