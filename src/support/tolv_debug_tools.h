// Debug and verbosity levels, and the head of every trace and error line.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zarn {

// Levels, from silent to everything.
inline constexpr int NONE = 0;
inline constexpr int BRIEF = 1;
inline constexpr int SHORT = 2;
inline constexpr int MEDIUM = 3;
inline constexpr int DETAILED = 4;
inline constexpr int FULL = 5;

// The process ends with this status on an invalid level (EX_SOFTWARE).
inline constexpr int EXIT_INVALID_LEVEL = 70;

const std::map<std::string, int>& LEVELS();
const std::map<int, std::string>& NAMES();

// A level holder. All instances of one holder class share one level, so a module
// creating its own holder never resets a level set elsewhere.
template <class Tag>
class LevelHolder {
  public:
    LevelHolder() = default;

    operator int() const { return level_; }  // NOLINT: comparisons read like the level itself

    // A given number wins over a name; neither resets to NONE. An invalid value ends
    // the process with status 70.
    int set(std::optional<double> level = std::nullopt,
            std::optional<std::string> name = std::nullopt);
    std::string get() const;
    static bool check(double level) { return level >= NONE && level <= FULL; }

  private:
    static inline int level_ = NONE;
};

struct DbglTag {
    static constexpr const char* name = "Dbgl";
};
struct VrblTag {
    static constexpr const char* name = "Vrbl";
};
using Dbgl = LevelHolder<DbglTag>;
using Vrbl = LevelHolder<VrblTag>;

extern template class LevelHolder<DbglTag>;
extern template class LevelHolder<VrblTag>;

// "file (line: N) function": the base name of the source file, the line and the bare
// name of the function where the message is formatted.
std::string msg_head(const std::source_location& loc = std::source_location::current());

// The bare function name ("set") from a compiler signature ("bool zarn::Alg::set(...)").
std::string bare_function_name(std::string_view signature);

// Where trace and error lines go: standard output unless a front end chooses otherwise
// (zarn-ml keeps standard output for its results and sends them to standard error). Set it
// before any other thread prints.
void set_diagnostic_stream(std::ostream& out);
std::ostream& diagnostic_stream();

// "head: msg" on the diagnostic stream (trace lines).
void print_trace(std::string_view msg,
                 const std::source_location& loc = std::source_location::current());
// "Error: head: msg" on the diagnostic stream.
void print_error(std::string_view msg,
                 const std::source_location& loc = std::source_location::current());
// "Error: head: msg (value)" on the diagnostic stream.
void print_error(std::string_view msg, std::string_view value,
                 const std::source_location& loc = std::source_location::current());

// The last error line this thread printed, emptied: what a caller that only saw a false or an
// absent result can show as the reason.
std::string take_last_error();

// The same texts, for messages that travel in exceptions.
std::string error_text(std::string_view msg,
                       const std::source_location& loc = std::source_location::current());
std::string error_text(std::string_view msg, std::string_view value,
                       const std::source_location& loc = std::source_location::current());

}  // namespace zarn
