#include "demo/zarn_class_data.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "demo/zarn_constants_file.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// The largest class data file read: it is held whole while its points are taken out.
constexpr std::size_t CLASS_DATA_MAX_BYTES = std::size_t{1} << 30;
// The model runner's DELIM_COLON (demo/zarn_model.h, which would bring the toolkit along).
constexpr char HEADER_COLON = ':';
// A class data file is told from a table by its start alone, read up to this far.
constexpr std::size_t SNIFF_BYTES = 65536;

std::string without(std::string text, std::string_view chars) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [chars](char c) { return chars.find(c) != std::string_view::npos; }),
               text.end());
    return text;
}

constexpr char QUOTE = '"';
// What the reader drops from a line outside quotes.
constexpr std::string_view IGNORED = " \r";

std::string_view skip_ignored(std::string_view text) {
    while (!text.empty() && IGNORED.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    return text;
}

// A quoted field at the start of text (after blanks): its content, doubled quotes made
// single, and what follows the closing quote; nullopt when text holds no closed quoted field.
std::optional<std::pair<std::string, std::string_view>> quoted_field(std::string_view text) {
    text = skip_ignored(text);
    if (text.empty() || text.front() != QUOTE) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != QUOTE) {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == QUOTE) {
            out += QUOTE;
            ++i;
        } else {
            return std::pair{std::move(out), text.substr(i + 1)};
        }
    }
    return std::nullopt;
}

// The items of a header's "[...]" that holds quoted names; nullopt when it is not of the form
// the writer makes (the header is then read as files without quotes always were).
std::optional<std::vector<std::string>> quoted_list(std::string_view text) {
    text = skip_ignored(text);
    if (text.empty() || text.front() != '[') return std::nullopt;
    text = skip_ignored(text.substr(1));
    std::vector<std::string> items;
    if (!text.empty() && text.front() == ']')
        return skip_ignored(text.substr(1)).empty() ? std::optional(items) : std::nullopt;
    for (;;) {
        if (auto q = quoted_field(text)) {
            items.push_back(std::move(q->first));
            text = skip_ignored(q->second);
        } else {
            const std::size_t end = text.find_first_of(",]");
            if (end == std::string_view::npos) return std::nullopt;
            std::string item = without(std::string(text.substr(0, end)), IGNORED);
            if (item.find_first_of("\"[:") != std::string::npos) return std::nullopt;
            items.push_back(std::move(item));
            text = text.substr(end);
        }
        if (text.empty()) return std::nullopt;
        const char next = text.front();
        text = skip_ignored(text.substr(1));
        if (next == ']') return text.empty() ? std::optional(items) : std::nullopt;
        if (next != ',') return std::nullopt;
    }
}

}  // namespace

std::string class_name_field(const std::string& name) {
    const bool plain = !name.empty() && name.front() != DELIM_COMMENT[0] &&
                       name.find_first_of(" \t\r\n,\"[]:") == std::string::npos;
    if (plain) return name;
    std::string out(1, QUOTE);
    for (const char c : name) {
        if (c == QUOTE) out += QUOTE;
        out += c;
    }
    return out + QUOTE;
}

bool storable_class_name(std::string_view name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<ClassDataFile> read_class_data(const std::string& fname) {
    std::string text;
    try {
        text = read_regular_file(fname, CLASS_DATA_MAX_BYTES);
    } catch (const FileError& e) {
        print_error("unable to open file for reading", fname);
        throw DataFileError("Unable to read the file " + fname + ", which " + e.reason());
    }

    std::string_view rest(text);
    // Editors on some systems put a byte order mark before UTF-8 text.
    if (starts_with(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);

    ClassDataFile out;
    std::unordered_map<std::string, std::size_t> where;  // class name to its place in points
    std::string work;  // one line without blanks and carriage returns, reused
    // Lines as a text file yields them: the piece after the last line feed only if not empty.
    for (std::size_t n = 0; !rest.empty(); ++n) {
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        // A quoted class name, then a comma: the name as it is, the rest read as always.
        std::optional<std::string> quoted_name;
        std::string_view rest_of_line = line;
        if (auto q = quoted_field(line)) {
            const std::string_view after = skip_ignored(q->second);
            if (!after.empty() && after.front() == ',') {
                quoted_name = std::move(q->first);
                rest_of_line = after;
            }
        }
        work.clear();
        for (const char c : rest_of_line)
            if (c != DELIM_CARRIAGE[0] && c != DELIM_SPACE[0]) work += c;

        if (!quoted_name && starts_with(work, DELIM_COMMENT)) {
            const std::string_view after = std::string_view(work).substr(1);
            std::vector<std::string>* target = nullptr;
            if (starts_with(after, FILE_HEADER_INFO[0])) target = &out.classes;
            if (starts_with(after, FILE_HEADER_INFO[1])) target = &out.colors;
            if (starts_with(after, FILE_HEADER_INFO[2])) target = &out.limits;
            if (!target) continue;
            const std::size_t colon = work.find(HEADER_COLON);
            if (colon == std::string::npos) {
                print_error("header line without ':' at line", std::to_string(n));
                throw DataFileError("Header line " + std::to_string(n) + " of " + fname +
                                    " has no ':'");
            }
            // Names in quotes are taken as they are; a header without quotes reads as always.
            if (line.find(QUOTE) != std::string_view::npos) {
                if (auto items = quoted_list(line.substr(line.find(HEADER_COLON) + 1))) {
                    *target = std::move(*items);
                    continue;
                }
            }
            std::string value = work.substr(colon + 1);
            value = value.substr(0, value.find(HEADER_COLON));
            value = without(value, "[]");
            *target = value.empty() ? std::vector<std::string>{} : split(value, ',');
            continue;
        }

        // The class name and the two coordinates: the first three fields, more are ignored.
        const std::string_view fields(work);
        const std::size_t c1 = fields.find(',');
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : fields.find(',', c1 + 1);
        std::optional<double> x, y;
        if (c2 != std::string_view::npos) {
            const std::size_t c3 = fields.find(',', c2 + 1);
            x = parse_double(fields.substr(c1 + 1, c2 - c1 - 1));
            y = parse_double(
                fields.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1));
        }
        // A point must be a place on the plane and belong to a named class.
        const bool named = quoted_name ? !quoted_name->empty() : c1 != 0;
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y) || !named) {
            std::cout << "Error loading at line " << std::to_string(n) << std::endl;
            return std::nullopt;
        }
        const auto [slot, added] = where.try_emplace(
            quoted_name ? std::move(*quoted_name) : std::string(fields.substr(0, c1)),
            out.points.size());
        if (added) out.points.emplace_back(slot->first, ClassPoints{});
        ClassPoints& points = out.points[slot->second].second;
        points.x.push_back(*x);
        points.y.push_back(*y);
    }
    return out;
}

bool looks_like_class_data(const std::string& path) {
    std::string head;
    try {
        const UniqueFd fd = open_regular_file(path);
        head.resize(SNIFF_BYTES);
        const ssize_t got = ::read(fd.get(), head.data(), head.size());
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    } catch (const FileError&) {
        return true;
    }
    std::string_view rest(head);
    if (starts_with(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        std::string line;
        for (const char c : rest.substr(0, feed))
            if (c != ' ' && c != '\r' && c != '\t') line += c;
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            for (const char* key : FILE_HEADER_INFO)
                if (starts_with(std::string_view(line).substr(1), key)) return true;
            continue;
        }
        const auto fields = split(line, ',');
        return fields.size() >= 3 && !fields[0].empty() && !parse_double(fields[0]) &&
               parse_double(fields[1]) && parse_double(fields[2]);
    }
    return false;
}

}  // namespace zarn
