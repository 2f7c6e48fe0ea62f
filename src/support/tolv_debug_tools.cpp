#include "support/tolv_debug_tools.h"

#include "support/tolv_text_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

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
    std::cout << "Error: " << base_name(loc.file_name()) << " (line: " << loc.line() << ") "
              << holder << "::set: invalid value (" << value << ")" << std::endl;
    std::exit(EXIT_INVALID_LEVEL);
}

}  // namespace

std::string bare_function_name(std::string_view sig) {
    // Cut the parameter list: the first '(' outside template brackets ends the name.
    int angle = 0;
    std::size_t end = sig.size();
    for (std::size_t i = 0; i < sig.size(); ++i) {
        const char c = sig[i];
        if (c == '<') ++angle;
        if (c == '>') --angle;
        if (c == '(' && angle <= 0) {
            // "operator()" keeps its own parentheses.
            if (i >= 8 && sig.substr(i - 8, 8) == "operator" && i + 1 < sig.size() &&
                sig[i + 1] == ')') {
                ++i;
                continue;
            }
            end = i;
            break;
        }
    }
    std::string_view name = sig.substr(0, end);
    // Drop template arguments at the end ("f<int>").
    if (!name.empty() && name.back() == '>' && name.find("operator") == std::string_view::npos) {
        int depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') ++depth;
            if (name[i] == '<' && --depth == 0) {
                name = name.substr(0, i);
                break;
            }
        }
    }
    // The last qualified component, after the return type and the scopes.
    std::size_t start = 0;
    angle = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') ++angle;
        if (c == '>') --angle;
        if (angle > 0) continue;
        if (c == ' ' && name.substr(i + 1).find("operator") != 0) start = i + 1;
        if (c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    }
    std::string out(name.substr(start));
    return out.empty() ? std::string(sig) : out;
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

void print_trace(std::string_view msg, const std::source_location& loc) {
    std::cout << msg_head(loc) << ": " << msg << std::endl;
}

void print_error(std::string_view msg, const std::source_location& loc) {
    std::cout << error_text(msg, loc) << std::endl;
}

void print_error(std::string_view msg, std::string_view value, const std::source_location& loc) {
    std::cout << error_text(msg, value, loc) << std::endl;
}

template <class Tag>
int LevelHolder<Tag>::set(std::optional<double> level, std::optional<std::string> name) {
    const auto loc = std::source_location::current();
    if (level) {
        if (!check(*level)) die_invalid(Tag::name, format_number(*level), loc);
        level_ = static_cast<int>(*level);
    } else if (name) {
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
    return NAMES().at(level_);
}

template class LevelHolder<DbglTag>;
template class LevelHolder<VrblTag>;

}  // namespace zarn
