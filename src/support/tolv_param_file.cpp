#include "support/tolv_param_file.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_text_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_quoted(std::string_view v) {
    if (v.empty()) return false;
    return (v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'');
}

std::string_view strip_chars(std::string_view v, char c) {
    while (!v.empty() && v.front() == c)
        v.remove_prefix(1);
    while (!v.empty() && v.back() == c)
        v.remove_suffix(1);
    return v;
}

// The text between the first and the second "=" of a line (or its end), trimmed.
std::string value_part(std::string_view line) {
    const auto first = line.find(DELIM_EQUAL);
    if (first == std::string_view::npos) return {};
    const auto rest = line.substr(first + 1);
    return trim(rest.substr(0, rest.find(DELIM_EQUAL)));
}

// Whether a line is a version line, judged on its first characters only, so that a long line
// that is none is not copied.
bool is_version_line(std::string_view line) {
    const std::string head = to_lower(line.substr(0, 14));
    return starts_with(head, DELIM_VERSION) || starts_with(head, "<?xml version=") ||
           starts_with(head, "# version");
}

}  // namespace

std::optional<std::string> get_version(const std::string& fname) {
    if (dbgl > BRIEF) print_trace("opening file (" + fname + ")");

    try {
        const UniqueFd fd = open_regular_file(fname);
        LineReader lines(fd.get(), open_file_size(fd, fname), fname);
        while (const auto raw = lines.next()) {
            if (!is_version_line(*raw)) continue;
            const std::string line = to_lower(*raw);
            std::string rest =
                line.substr(line.find(DELIM_VERSION) + std::string_view(DELIM_VERSION).size());
            std::erase(rest, '=');
            std::istringstream words(rest);
            std::string word;
            // The first version line counts; one without a word names no version.
            if (!(words >> word)) return std::nullopt;
            std::erase(word, '"');
            return word;
        }
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Missing) {
            print_trace("file not found (" + fname + ")");
        } else {
            print_error("cannot read parameter file", e.what());
        }
    }
    return std::nullopt;
}

std::pair<std::string, ParamValue> get_kv_pair(std::string_view input_str) {
    const auto pieces = split(input_str, '=');
    std::string key = trim(pieces[0]);
    const std::string raw = pieces.size() > 1 ? trim(pieces[1]) : std::string();

    if (is_quoted(raw)) {
        return {std::move(key), std::string(strip_chars(strip_chars(raw, '\''), '"'))};
    }

    // Cut at each comma (and the blanks after it) whose next parenthesis is not ")".
    std::vector<std::string> items;
    std::size_t start = 0;
    // The first parenthesis after the current comma; searched again only once passed, so
    // that a long value is cut in linear time.
    std::size_t paren = 0;
    bool paren_known = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != ',') continue;
        if (!paren_known || (paren != std::string::npos && paren <= i)) {
            paren = raw.find_first_of("()", i + 1);
            paren_known = true;
        }
        if (paren != std::string::npos && raw[paren] == ')') continue;
        items.push_back(trim(std::string_view(raw).substr(start, i - start)));
        std::size_t next = i + 1;
        while (next < raw.size() && is_space(raw[next]))
            ++next;
        start = next;
        i = next - 1;
    }
    items.push_back(trim(std::string_view(raw).substr(std::min(start, raw.size()))));

    if (items.size() == 1) return {std::move(key), std::move(items.front())};
    return {std::move(key), std::move(items)};
}

std::optional<ParamBlock> load_parameters(const std::string& pfile, const std::string& keyword) {
    if (dbgl == FULL) print_trace("loading (" + pfile + " " + keyword + ")");

    const auto version = get_version(pfile);
    if (!version || *version != PFILE_VERSION) return std::nullopt;

    std::optional<UniqueFd> fd;
    std::uint64_t size = 0;
    try {
        fd.emplace(open_regular_file(pfile));
        size = open_file_size(*fd, pfile);
    } catch (const FileError&) {
        print_error("file not found", pfile);
        return std::nullopt;
    }

    ParamBlock result;
    bool in_block = false;
    LineReader lines(fd->get(), size, pfile);
    for (;;) {
        std::optional<std::string_view> next;
        try {
            next = lines.next();
        } catch (const FileError& e) {
            print_error("cannot read parameter file", e.what());
            return std::nullopt;
        }
        if (!next) break;
        const std::string_view line = *next;
        // Blank lines are common and mean nothing: skipped before any copy is made.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        // A quoted value keeps its blanks; everything else loses them.
        std::string work(line);
        if (!is_quoted(value_part(line))) {
            std::erase_if(work, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        }
        if (work.empty() || starts_with(work, DELIM_COMMENT)) continue;

        if (starts_with(work, keyword)) {
            if (work.find(DELIM_BOPEN) != std::string::npos) {
                in_block = true;
            } else if (work.find(DELIM_EQUAL) != std::string::npos) {
                // A single-line entry (such as ALGS) is the whole answer.
                auto [key, value] = get_kv_pair(work);
                ParamBlock single;
                single.set(key, std::move(value));
                return single;
            }
            continue;
        }

        if (!in_block) continue;
        if (work.find(DELIM_BCLOSE) != std::string::npos) return result;
        // A line without "=" means nothing inside a block.
        if (work.find(DELIM_EQUAL) == std::string::npos) continue;
        auto [key, value] = get_kv_pair(work);
        result.set(key, std::move(value));
    }

    if (!in_block) {
        print_error("invalid parameter file", pfile);
        return std::nullopt;
    }
    // A block that is never closed still gives what it held.
    return result;
}

}  // namespace zarn
