/*
 * Formats trace and error lines from a source location, prints them on a switchable stream and
 * keeps the debug and verbosity levels. Each head comes from msg_head, which shortens the
 * compiler's signature with bare_function_name; the invalid-level message builds its own head.
 * print_error also keeps its text per thread until take_last_error collects it, while the stream
 * and the levels are shared by all threads.
 */
#include "support/tolv_debug_tools.h"

#include "support/tolv_text_tools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace zarn {

const std::map<std::string, int>& LEVELS() {
    static const std::map<std::string, int> levels{{"NONE", NONE},         {"BRIEF", BRIEF},
                                                   {"SHORT", SHORT},       {"MEDIUM", MEDIUM},
                                                   {"DETAILED", DETAILED}, {"FULL", FULL}};
    return levels;
}

const std::map<int, std::string>& NAMES() {
    static const std::map<int, std::string> names = [] {
        std::map<int, std::string> m;
        // Inverts LEVELS(), so a level added there gets its name here too. If two names shared a
        // number, emplace would keep the first in alphabetical order.
        for (const auto& [name, number] : LEVELS())
            m.emplace(number, name);
        return m;
    }();
    return names;
}

namespace {

std::string base_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

[[noreturn]] void die_invalid(const char* holder, std::string_view value,
                              const std::source_location& loc) {
    diagnostic_stream() << "Error: " << base_name(loc.file_name()) << " (line: " << loc.line()
                        << ") " << holder << "::set: invalid value (" << value << ")" << std::endl;
    // std::exit runs static destructors and exit handlers but does not unwind the callers, so
    // their local objects are not destroyed.
    std::exit(EXIT_INVALID_LEVEL);
}

}  // namespace

namespace {

bool is_ident(char c) {
    // The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can
    // be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Length of the "operator..." token that starts at i ("operator()", "operator<=",
// "operator bool"), or 0 when no operator name starts there.
std::size_t operator_token(std::string_view sig, std::size_t i) {
    constexpr std::string_view word = "operator";
    if (sig.substr(i, word.size()) != word) return 0;
    // This test and the one after the word reject identifiers that merely contain it, such as
    // "my_operator" or "operators".
    if (i > 0 && is_ident(sig[i - 1])) return 0;
    std::size_t j = i + word.size();
    if (j < sig.size() && is_ident(sig[j])) return 0;
    // Taken before the search for a parameter list, so in "operator()(int)" the first pair belongs
    // to the name and the result is 10.
    if (sig.substr(j, 2) == "()" || sig.substr(j, 2) == "[]") return j + 2 - i;
    const auto symbols = std::string_view("<>=!+-*/%^&|~,");
    if (j < sig.size() && symbols.find(sig[j]) != std::string_view::npos) {
        while (j < sig.size() && symbols.find(sig[j]) != std::string_view::npos)
            ++j;
        return j - i;
    }
    // A conversion or allocation operator: a type or word up to the parameter list.
    while (j < sig.size() && sig[j] != '(')
        ++j;
    while (j > i && sig[j - 1] == ' ')
        --j;
    return j - i;
}

}  // namespace

// In "bool zarn::Alg::set(int)" start moves to 5 after the space, to 11 after "zarn::" and to 16
// after "Alg::"; the '(' at 19 ends the name, leaving "set".
std::string bare_function_name(std::string_view sig) {
    // The name ends at the first '(' outside template brackets; an operator's own symbols
    // never count as brackets or parentheses.
    int angle = 0;
    std::size_t start = 0;
    std::size_t end = sig.size();
    for (std::size_t i = 0; i < sig.size(); ++i) {
        if (const auto op = operator_token(sig, i); op > 0 && angle <= 0) {
            start = i;
            end = i + op;
            break;
        }
        const char c = sig[i];
        if (c == '<') ++angle;
        if (c == '>') --angle;
        // Spaces, colons and parentheses inside template arguments are skipped, so a return type
        // such as "std::map<int, std::string>" cannot end the name early.
        if (angle > 0) continue;
        if (c == '(') {
            end = i;
            break;
        }
        // The last qualified component, after the return type and the scopes.
        if (c == ' ') start = i + 1;
        if (c == ':' && i + 1 < sig.size() && sig[i + 1] == ':') start = i + 2;
    }
    std::string_view name = sig.substr(start, end - start);
    // Drop template arguments at the end ("f<int>") unless they are an operator's symbols.
    if (!name.empty() && name.back() == '>' && !starts_with(name, "operator")) {
        int depth = 0;
        // Walks back to the '<' that matches the final '>': for "f<g<int>>" depth rises to 2 and
        // returns to 0 at the first '<', leaving "f".
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') ++depth;
            if (name[i] == '<' && --depth == 0) {
                name = name.substr(0, i);
                break;
            }
        }
    }
    // A signature that yields no name, such as one starting with '(', is returned whole rather
    // than as an empty text.
    return name.empty() ? std::string(sig) : std::string(name);
}

std::string msg_head(const std::source_location& loc) {
    return base_name(loc.file_name()) + " (line: " + std::to_string(loc.line()) + ") " +
           bare_function_name(loc.function_name());
}

std::string error_text(std::string_view msg, const std::source_location& loc) {
    return "Error: " + msg_head(loc) + ": " + std::string(msg);
}

std::string error_text(std::string_view msg, std::string_view value,
                       const std::source_location& loc) {
    return error_text(msg, loc) + " (" + std::string(value) + ")";
}

namespace {

// Only the address is held, so a stream set here must outlive every later print. The atomic covers
// the pointer, not the writing to the stream.
std::atomic<std::ostream*> diagnostics{&std::cout};

}  // namespace

void set_diagnostic_stream(std::ostream& out) {
    diagnostics.store(&out);
}

std::ostream& diagnostic_stream() {
    return *diagnostics.load();
}

void print_trace(std::string_view msg, const std::source_location& loc) {
    diagnostic_stream() << msg_head(loc) << ": " << msg << std::endl;
}

namespace {

thread_local std::string last_error;

}  // namespace

void print_error(std::string_view msg, const std::source_location& loc) {
    // Each error replaces the one before it, so only the latest can be collected. error_text alone
    // leaves last_error untouched.
    last_error = error_text(msg, loc);
    diagnostic_stream() << last_error << std::endl;
}

void print_error(std::string_view msg, std::string_view value, const std::source_location& loc) {
    last_error = error_text(msg, value, loc);
    diagnostic_stream() << last_error << std::endl;
}

std::string take_last_error() {
    return std::exchange(last_error, std::string());
}

template <class Tag>
int LevelHolder<Tag>::set(std::optional<double> level, std::optional<std::string> name) {
    const auto loc = std::source_location::current();
    if (level) {
        // The range is tested before truncation: 2.7 is stored as 2, but 5.5 and -0.5 are refused
        // although their whole parts would fit. NaN fails both comparisons and is refused too.
        if (!check(*level)) {
            // Shown as "%d" shows it: the whole part of a finite number.
            const double v = *level;
            // The bound lies just under 2^63 (about 9.22e18), beyond which the cast to long long
            // would be undefined. So 7.9 is shown as "7", while NaN, infinities and huge values go
            // to format_number.
            const bool whole = std::isfinite(v) && std::fabs(v) < 9.2e18;
            die_invalid(Tag::name,
                        whole ? std::to_string(static_cast<long long>(v)) : format_number(v), loc);
        }
        level_ = static_cast<int>(*level);
    } else if (name) {
        // Upper-casing a copy makes "brief" match BRIEF and keeps the caller's spelling for the
        // error message.
        std::string upper = *name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const auto it = LEVELS().find(upper);
        if (it == LEVELS().end()) die_invalid(Tag::name, *name, std::source_location::current());
        level_ = it->second;
    } else {
        level_ = NONE;
    }
    return level_;
}

template <class Tag>
std::string LevelHolder<Tag>::get() const {
    // at() finds a name for every level that set can store: a whole number from 0 to 5, or a value
    // from LEVELS().
    return NAMES().at(level_);
}

// set and get are defined only in this file, so a holder with a further tag needs its own
// instantiation here.
template class LevelHolder<DbglTag>;
template class LevelHolder<VrblTag>;

}  // namespace zarn
