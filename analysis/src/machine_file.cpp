/*
 * Turns the text of a machine file into a compiled machine, or into one error with its place. The
 * text passes through stages in a fixed order: size, JSON syntax, repeated keys, keys and types,
 * the rules of check_machine, then compilation and the limit on the mean chain. Each stage relies
 * on the ones before it and the first failure ends the reading. While the design is read, the
 * checks share one optional fault, and values are used only once it is known to be empty. A
 * separate function checks a starting count against a compiled machine's ceiling.
 */
#include "kestrel/analysis/machine_file.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel/analysis/theory.hpp"

namespace kestrel::analysis {
namespace {

using Json = nlohmann::ordered_json;

// One open object or array while the text is read: its value, and where it is.
struct Frame {
    // Points into the tree under Reader::root. It stays valid while the frame is open, because the
    // parent gets no new element or key until this value has ended.
    Json* value = nullptr;
    std::string key;             // the key being read, in an object
    std::size_t index = 0;       // the next element's place, in an array
    // Kept apart from the value, since assigning to a repeated key there simply replaces the
    // earlier value and leaves no trace.
    std::set<std::string> keys;  // the keys met so far, in an object
};

// Builds the value of a JSON text, as nlohmann's own reader would, and notes the first key
// that appears twice in one object and where the text stops being JSON.
struct Reader {
    // Complete only when the parse succeeded; after an error it holds whatever was read up to
    // then.
    Json root;
    std::vector<Frame> frames;
    std::optional<std::size_t> error_byte;
    std::string error_what;                // nlohmann's description of what it met
    std::optional<std::string> duplicate;  // the path of a key met twice

    // Joins the open frames from the outermost in, with a key for an object and an index for an
    // array. Inside the third band of mode a, at key to, this gives modes.a.bands.2.to.
    std::string path() const {
        std::string joined;
        for (const Frame& frame : frames) {
            const std::string part =
                frame.value->is_array() ? std::to_string(frame.index) : frame.key;
            joined += joined.empty() ? part : "." + part;
        }
        return joined;
    }

    // Puts a value where the reader now stands and returns its address in the tree, which the
    // start functions need to open a frame on it. In an object it goes under the last key read, so
    // key() must have run first, as the parser's order of events ensures.
    Json* place_value(Json value) {
        if (frames.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& top = frames.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            ++top.index;
            return &top.value->back();
        }
        Json& slot = (*top.value)[top.key];
        // A repeated key finds its old slot here, so the later value wins; key() has noted the
        // repeat by then.
        slot = std::move(value);
        return &slot;
    }

    // In these handlers, true tells the parser to go on and false makes it stop.
    bool null() {
        place_value(nullptr);
        return true;
    }
    bool boolean(bool v) {
        place_value(v);
        return true;
    }
    bool number_integer(Json::number_integer_t v) {
        place_value(v);
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        place_value(v);
        return true;
    }
    bool number_float(Json::number_float_t v, const std::string&) {
        place_value(v);
        return true;
    }
    bool string(std::string& v) {
        place_value(v);
        return true;
    }
    // Binary values come from nlohmann's binary formats, not from JSON text, so this one refuses.
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        Json* value = place_value(Json::object());
        // place_value has already counted this element, so the count is taken back while it is
        // open; otherwise path() would name the next one. For the third element the index goes 2,
        // 3, back to 2, and 3 at its end. This must come before the push, while the last frame is
        // still the parent.
        if (!frames.empty() && frames.back().value->is_array()) {
            --frames.back().index;  // counted once the element ends
        }
        frames.push_back(Frame{value, {}, 0, {}});
        return true;
    }
    bool key(std::string& k) {
        Frame& top = frames.back();
        if (!top.keys.insert(k).second && !duplicate) {
            // The key is set before path() is called so that the path ends in the repeated key.
            // Only the first repeat is kept, and reading goes on, so a later syntax error is still
            // found.
            top.key = k;
            duplicate = path();
        }
        top.key = k;
        return true;
    }
    bool end_object() {
        // After the pop the last frame is the parent; if that is an array, its element is now
        // complete and gets counted.
        frames.pop_back();
        if (!frames.empty() && frames.back().value->is_array()) {
            ++frames.back().index;
        }
        return true;
    }
    bool start_array(std::size_t) {
        Json* value = place_value(Json::array());
        if (!frames.empty() && frames.back().value->is_array()) {
            --frames.back().index;
        }
        frames.push_back(Frame{value, {}, 0, {}});
        return true;
    }
    // Closing depends only on the parent, so arrays and objects end in the same way.
    bool end_array() { return end_object(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        // The parser's position is a byte count; line_and_column turns it into a place a person
        // can find.
        error_byte = position;
        // "[json.exception.parse_error.101] parse error at line 2, column 11: syntax error
        // while parsing ..." keeps what follows the place, which is counted here in characters.
        std::string_view what = error.what();
        const std::size_t column = what.find("column");
        // The search for ": " starts at "column", so the colons in the exception's prefix are not
        // taken for the end of the place.
        const std::size_t after =
            column == std::string_view::npos ? column : what.find(": ", column);
        if (after != std::string_view::npos) {
            what.remove_prefix(after + 2);
        } else if (const std::size_t tag = what.find("] "); tag != std::string_view::npos) {
            what.remove_prefix(tag + 2);  // "[json.exception.out_of_range.406] number overflow..."
        }
        // Copied, because the view refers to the exception's own text. If neither pattern was
        // found, this is the whole message.
        error_what = std::string(what);
        return false;
    }
};

// "line:column" of a byte position (counted from 1) in text.
std::string line_and_column(std::string_view text, std::size_t position) {
    std::size_t line = 1;
    std::size_t column = 1;
    // Only the characters before the position are counted, so the result names the character at
    // it. For "{", a line end, two blanks and "x", position 5 gives 2:3. Position 0 gives 1:1, and
    // one past the end is cut to the text's size.
    const std::size_t end = std::min(position > 0 ? position - 1 : 0, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;  // a character, not a continuation byte
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// A failed check: where and what.
struct Fault {
    std::string where;
    std::string what;
};

// The top object has an empty path, so its keys stand alone without a leading dot.
std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// The checks of one JSON object: its keys, each of a type.
struct ObjectReader {
    // The object and the fault are held by reference and must outlive the reader. Readers given
    // the same fault see each other's failures.
    const Json& object;
    std::string path;
    std::optional<Fault>& fault;

    bool fail(const std::string& where, const std::string& what) {
        // The first fault is kept. Callers can therefore run several checks in a row and test the
        // fault once, and the earliest problem is the one reported.
        if (!fault) {
            fault = Fault{where, what};
        }
        return false;
    }
    // Unknown keys are errors.
    bool only_keys(std::initializer_list<std::string_view> known) {
        // Keys are met in the order of the file, and the first unknown one ends the check.
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool found = false;
            for (std::string_view k : known) {
                found = found || it.key() == k;
            }
            if (!found) {
                return fail(join(path, it.key()), "is not a key of a machine file here");
            }
        }
        return true;
    }
    // Returns null for an absent key, but records a fault only if the key was required. The
    // pointer leads into the object and is not a copy.
    const Json* get(std::string_view key, bool required) {
        const auto it = object.find(std::string(key));
        if (it == object.end()) {
            if (required) {
                fail(join(path, std::string(key)), "is missing");
            }
            return nullptr;
        }
        return &*it;
    }
    std::optional<std::string> text(std::string_view key, bool required = true) {
        const Json* value = get(key, required);
        if (value == nullptr) {
            return std::nullopt;
        }
        // A wrong type is a fault even for an optional key. An empty result without a fault can
        // thus only mean that an optional key is absent.
        if (!value->is_string()) {
            fail(join(path, std::string(key)), "must be a text");
            return std::nullopt;
        }
        return value->get_ref<const std::string&>();
    }
    std::optional<double> number(std::string_view key, bool required = true) {
        const Json* value = get(key, required);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_number()) {
            fail(join(path, std::string(key)), "must be a number");
            return std::nullopt;
        }
        // Integers and reals both come out as double, so 3 and 3.0 are the same to the callers.
        return value->get<double>();
    }
    // A whole number from lowest to highest.
    std::optional<std::int64_t> whole(std::string_view key, std::int64_t lowest,
                                      std::int64_t highest, bool required = true) {
        const std::optional<double> value = number(key, required);
        if (!value) {
            return std::nullopt;
        }
        // The range is tested before the cast below, which is undefined for a double that doesn't
        // fit. 3.0 passes as whole; 3.5 fails because its floor is 3.
        if (!(*value >= static_cast<double>(lowest) && *value <= static_cast<double>(highest)) ||
            std::floor(*value) != *value) {
            fail(join(path, std::string(key)), "must be a whole number from " +
                                                   std::to_string(lowest) + " to " +
                                                   std::to_string(highest));
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*value);
    }
};

using ModeNames = std::map<std::string, ModeIndex>;

std::optional<ModeIndex> mode_named(const ModeNames& names, const std::optional<std::string>& name,
                                    const std::string& where, std::optional<Fault>& fault) {
    // No fault is added for a missing name: either the key was optional, or text() has already
    // recorded why it is missing.
    if (!name) {
        return std::nullopt;
    }
    const auto it = names.find(*name);
    if (it == names.end()) {
        if (!fault) {
            fault = Fault{where, "\"" + *name + "\" is not a mode of this machine"};
        }
        return std::nullopt;
    }
    return it->second;
}

// A list of bands: each covers the lots from the band before's last + 1 on.
std::optional<std::vector<BandSpec>> read_bands(const Json& list, const std::string& path,
                                                const ModeNames& names,
                                                std::optional<Fault>& fault) {
    if (!list.is_array()) {
        fault = Fault{path, "must be a list of bands"};
        return std::nullopt;
    }
    std::vector<BandSpec> bands;
    // The last lot covered so far; 0 makes the first band start at lot 1.
    std::int32_t covered = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string here = path + "." + std::to_string(i);
        if (!list[i].is_object()) {
            fault = Fault{here, "must be an object with lots, rounds and to"};
            return std::nullopt;
        }
        ObjectReader band{list[i], here, fault};
        if (!band.only_keys({"lots", "rounds", "to"})) {
            return std::nullopt;
        }
        const Json* lots = band.get("lots", true);
        const auto rounds = band.whole("rounds", 0, MAX_ROUNDS);
        const auto to = mode_named(names, band.text("to"), here + ".to", fault);
        // One test for the three reads above. All three are required, so without a fault lots,
        // rounds and to are present and can be dereferenced below.
        if (fault) {
            return std::nullopt;
        }
        const bool pair = lots->is_array() && lots->size() == 2 && (*lots)[0].is_number() &&
                          (*lots)[1].is_number();
        if (!pair) {
            fault = Fault{here + ".lots", "must be [first, last], two whole numbers"};
            return std::nullopt;
        }
        const double first = (*lots)[0].get<double>();
        const double last = (*lots)[1].get<double>();
        // After a band [1, 60] the next must start at 61: 60 would overlap and 62 would leave a
        // gap. The start needs no whole-number test, as it must equal a whole number; the end
        // does.
        if (first != covered + 1 || std::floor(last) != last || last < first ||
            last > JACKPOT_LOT_MAX) {
            fault = Fault{here + ".lots",
                          "the bands must cover the lots 1 to 100 in order, without gaps: this "
                          "one must start at " +
                              std::to_string(covered + 1)};
            return std::nullopt;
        }
        covered = static_cast<std::int32_t>(last);
        // Only the last lot is stored, since a band's first lot follows from the band before it.
        // The order of the bands must therefore be kept.
        bands.push_back(BandSpec{covered, static_cast<std::int32_t>(*rounds), *to});
    }
    return bands;
}

// The design is filled in step by step and is complete only if no fault was recorded.
struct ReadState {
    MachineSpec design;
    std::optional<Fault> fault;
};

// Relies on read_machine_text having found "modes" present and "start" a text; at() and get()
// would throw otherwise. Fills the design and returns at the first fault.
void read_modes(const Json& root, ReadState& state) {
    std::optional<Fault>& fault = state.fault;
    const Json& modes = root.at("modes");
    if (!modes.is_object() || modes.empty()) {
        fault = Fault{"modes", "must be an object with at least one mode"};
        return;
    }
    if (modes.size() > MAX_MODES) {
        fault = Fault{"modes", "a machine has at most 64 modes"};
        return;
    }
    // All names are collected before any band is read, so a band or a mode may lead to a mode that
    // stands later in the file.
    ModeNames names;
    for (auto it = modes.begin(); it != modes.end(); ++it) {
        if (it.key().empty()) {
            fault = Fault{"modes", "a mode's name must not be empty"};
            return;
        }
        // Indices follow the file's order: 0, 1, 2 and so on. The loop below appends the modes in
        // that same order, so an index here is also the mode's place in design.modes.
        names.emplace(it.key(), static_cast<ModeIndex>(names.size()));
    }
    const Json* sets = root.contains("band_sets") ? &root.at("band_sets") : nullptr;
    if (sets != nullptr && !sets->is_object()) {
        fault = Fault{"band_sets", "must be an object of named lists of bands"};
        return;
    }
    std::map<std::string, std::vector<BandSpec>> read_sets;
    if (sets != nullptr) {
        for (auto it = sets->begin(); it != sets->end(); ++it) {
            if (it.key().empty()) {
                fault = Fault{"band_sets", "a band set's name must not be empty"};
                return;
            }
            // Each set is read whether or not a mode uses it, so a fault in an unused set is
            // reported too.
            auto bands = read_bands(it.value(), "band_sets." + it.key(), names, fault);
            if (!bands) {
                return;
            }
            read_sets.emplace(it.key(), std::move(*bands));
        }
    }
    for (auto it = modes.begin(); it != modes.end(); ++it) {
        const std::string path = "modes." + it.key();
        if (!it.value().is_object()) {
            fault = Fault{path, "must be an object"};
            return;
        }
        ObjectReader mode{it.value(), path, fault};
        if (!mode.only_keys({"pay", "odds", "spins", "then", "bands"})) {
            return;
        }
        ModeSpec design;
        design.name = it.key();
        const auto pay = mode.text("pay");
        const auto odds = mode.number("odds");
        const auto spins = mode.whole("spins", 1, MAX_MODE_SPINS, false);
        const auto then = mode_named(names, mode.text("then", false), path + ".then", fault);
        const Json* bands = mode.get("bands", true);
        // From here pay, odds and bands are present. The optional spins and then may still be
        // empty, which means their keys were left out.
        if (fault) {
            return;
        }
        if (*pay != "cash" && *pay != "bonus") {
            fault = Fault{path + ".pay", "must be \"cash\" or \"bonus\""};
            return;
        }
        design.pay = *pay == "cash" ? Pay::Cash : Pay::Bonus;
        design.odds = *odds;
        // 0 stands for no spin limit given; it can't clash with a value from the file, where the
        // lowest allowed is 1.
        design.spins = spins.value_or(0);
        design.then = then.value_or(NO_MODE);
        if (bands->is_string()) {
            design.band_set = bands->get<std::string>();
            const auto set = read_sets.find(design.band_set);
            if (set == read_sets.end()) {
                fault = Fault{path + ".bands", "\"" + design.band_set + "\" is not a band set"};
                return;
            }
            // The bands are copied, so modes that name the same set each hold their own list.
            design.bands = set->second;
        } else {
            auto own = read_bands(*bands, path + ".bands", names, fault);
            if (!own) {
                if (!bands->is_array()) {
                    // Replaces the fault from read_bands, which asks only for a list; here a set's
                    // name is allowed as well.
                    fault = Fault{path + ".bands", "must be a band set's name or a list of bands"};
                }
                return;
            }
            design.bands = std::move(*own);
        }
        state.design.modes.push_back(std::move(design));
    }
    // The name is looked up before at() is called, which would throw on an unknown one. NO_MODE
    // marks that case for the test below.
    state.design.start = names.count(root.at("start").get<std::string>()) != 0
                             ? names.at(root.at("start").get<std::string>())
                             : NO_MODE;
    if (state.design.start == NO_MODE) {
        fault = Fault{"start", "\"" + root.at("start").get<std::string>() +
                                   "\" is not a mode of this machine"};
        return;
    }
    if (root.contains("ceiling")) {
        const Json& json = root.at("ceiling");
        if (!json.is_object()) {
            fault = Fault{"ceiling", "must be an object with after, counts and to"};
            return;
        }
        ObjectReader ceiling{json, "ceiling", fault};
        if (!ceiling.only_keys({"after", "counts", "to"})) {
            return;
        }
        CeilingSpec design;
        const auto after = ceiling.whole("after", 1, MAX_MODE_SPINS);
        const Json* counts = ceiling.get("counts", true);
        const auto to = mode_named(names, ceiling.text("to"), "ceiling.to", fault);
        // All three keys of a ceiling are required, so past this point after, counts and to have
        // values.
        if (fault) {
            return;
        }
        if (!counts->is_array() || counts->empty()) {
            fault = Fault{"ceiling.counts", "must be a list of mode names"};
            return;
        }
        for (std::size_t i = 0; i < counts->size(); ++i) {
            const std::string here = "ceiling.counts." + std::to_string(i);
            if (!(*counts)[i].is_string()) {
                fault = Fault{here, "must be a mode's name"};
                return;
            }
            const auto mode = mode_named(names, (*counts)[i].get<std::string>(), here, fault);
            if (!mode) {
                return;
            }
            design.counts.push_back(*mode);
        }
        design.after = *after;
        design.to = *to;
        // Stored only once complete; without a "ceiling" key the design's ceiling is left as it
        // was.
        state.design.ceiling = design;
    }
}

}  // namespace

MachineRead read_machine_text(std::string_view text) {
    MachineRead read;
    // Checked first, so an oversized text is never parsed.
    if (text.size() > MAX_MACHINE_FILE_BYTES) {
        read.error = {"", "a machine file is at most 1 MB"};
        return read;
    }
    Reader reader;
    // Errors reach Reader::parse_error and make this return false instead of throwing. Text left
    // over after the JSON value is an error as well.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
    if (!parsed || reader.error_byte) {
        // The place where reading stopped: the last character read.
        read.error = {line_and_column(text, reader.error_byte.value_or(text.size())),
                      "not JSON: " + reader.error_what};
        return read;
    }
    // Asked only once the syntax is right, so a syntax error is reported ahead of a repeated key.
    if (reader.duplicate) {
        read.error = {*reader.duplicate, "appears twice"};
        return read;
    }
    const Json& root = reader.root;
    if (!root.is_object()) {
        read.error = {"", "a machine file is one JSON object"};
        return read;
    }
    ReadState state;
    ObjectReader top{root, "", state.fault};
    // The results of these checks can be ignored, because a failure stays in state.fault. As the
    // first one is kept, an unknown key is reported before a missing one.
    top.only_keys({"format", "name", "description", "start", "modes", "band_sets", "ceiling"});
    const auto format = top.text("format");
    const auto name = top.text("name");
    const auto description = top.text("description");
    // Called for its check alone: read_modes takes start and modes from the root again and needs
    // them to be there.
    top.text("start");
    top.get("modes", true);
    // The fault is tested first because format is empty when its key is missing or not a text.
    if (!state.fault && *format != MACHINE_FORMAT) {
        state.fault = Fault{"format", "must be \"kestrel-machine/1\""};
    }
    if (!state.fault) {
        state.design.name = *name;
        state.design.description = *description;
        read_modes(root, state);
    }
    if (!state.fault) {
        // The rules for the design as a whole are tried only on one that was read without a fault.
        if (const auto fault = check_machine(state.design)) {
            state.fault = Fault{fault->path, fault->what};
        }
    }
    if (state.fault) {
        read.error = {state.fault->where, state.fault->what};
        return read;
    }
    Machine machine = compile_machine(state.design);
    const double chain = mean_chain(machine);
    // Must come before the comparison with the limit: NaN would pass that one, and infinity would
    // be printed as a number of jackpots.
    if (!std::isfinite(chain)) {
        read.error = {"modes",
                      "its sequences may never end, or are too long to work out; a "
                      "sequence may last at most 1000 jackpots on average"};
        return read;
    }
    if (chain > MAX_MEAN_CHAIN) {
        read.error = {"modes", "its sequences would last " + std::to_string(chain) +
                                   " jackpots on average; at most 1000 are allowed"};
        return read;
    }
    // The machine is handed over on this path alone; the earlier returns give an error.
    read.machine = std::move(machine);
    return read;
}

std::string machine_error_line(std::string_view file, const MachineFileError& error) {
    std::string line(file);
    // Faults of the file as a whole have no place, and the part is dropped with its colon.
    // Otherwise the line reads like "m.json: modes.a.pay: is missing".
    if (!error.where.empty()) {
        line += ": " + error.where;
    }
    return line + ": " + error.what;
}

std::variant<std::int32_t, std::string> read_start_count(std::string_view text,
                                                         const Machine& machine,
                                                         const std::string& shown) {
    // A ceiling_after of 0 means no ceiling. A text that reads as 0 is still accepted, anything
    // else gives a message. The caller tells the two apart by the variant's type.
    if (machine.ceiling_after == 0) {
        if (parse_whole(text, 0, 0)) {
            return std::int32_t{0};
        }
        return shown + ": this machine has no ceiling, so every day begins at count 0";
    }
    // The count must still be short of the ceiling: one after 800 spins allows 0 to 799. The
    // subtraction can't go below 0, as the case without a ceiling has already returned.
    const auto highest = static_cast<std::uint64_t>(machine.ceiling_after - 1);
    if (const auto count = parse_whole(text, 0, highest)) {
        return static_cast<std::int32_t>(*count);
    }
    return shown + " is not a whole number from 0 to " + std::to_string(highest) +
           " (the ceiling comes after " + std::to_string(machine.ceiling_after) + " spins)";
}

}  // namespace kestrel::analysis
