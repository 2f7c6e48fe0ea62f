/*
 * Parses and formats numbers and does the small text work around them: trimming, padding,
 * splitting and quoting. Both parsers strip blanks and one plus sign, then require from_chars to
 * consume all the rest, and answer bad text with nullopt. pad_left and pad_right measure width in
 * bytes, while align_right and align_centre count UTF-8 characters through display_width.
 */
#include "support/tolv_text_tools.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace zarn {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view t) {
    while (!t.empty() && is_blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back()))
        t.remove_suffix(1);
    return t;
}

// For a decimal text that from_chars found out of range: whether its magnitude is below
// one (an underflow) rather than above (an overflow).
bool below_one(std::string_view t) {
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    bool seen_point = false;
    bool seen_digit = false;
    // Counts from the first nonzero digit up to the point. 123.4 has 3, so its exponent is 2;
    // 0.005 has none but two zeros after the point, so its exponent is -3.
    long long int_digits = 0;
    long long leading_zeros = 0;
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            seen_point = true;
        } else if (c >= '0' && c <= '9') {
            // Zeros ahead of the first nonzero digit add no magnitude on the left of the point,
            // but each one on the right lowers the exponent.
            if (!seen_digit && c == '0') {
                if (seen_point) ++leading_zeros;
                continue;
            }
            if (!seen_point) ++int_digits;
            seen_digit = true;
        } else {
            break;
        }
    }
    // The decimal exponent of the first nonzero digit.
    long long exponent = int_digits > 0 ? int_digits - 1 : -(leading_zeros + 1);
    // The scan stopped at the exponent letter. 12e400 goes from 1 to 401, above one; 0.001e-400
    // goes from -3 to -403, below one.
    if (i + 1 < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::string_view rest = t.substr(i + 1);
        const bool negative = rest.front() == '-';
        // from_chars takes no leading plus, so the sign is kept aside and the bare digits are
        // parsed.
        if (rest.front() == '-' || rest.front() == '+') rest.remove_prefix(1);
        long long e = 0;
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), e);
        // An exponent too large for even this type still tells the direction.
        if (result.ec == std::errc::result_out_of_range) return negative;
        exponent += negative ? -e : e;
    }
    return exponent < 0;
}

}  // namespace

std::optional<double> parse_double(std::string_view text) {
    const std::string_view whole = strip(text);
    std::string_view t = whole;
    // from_chars refuses a leading plus, so one is dropped. From here t is shorter than whole only
    // if that happened, which is how the next test spots a minus behind a plus.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // One sign at most: "+-1" is no number.
    if (t.empty() || t.front() == '+' || (t.front() == '-' && t.size() != whole.size()))
        return std::nullopt;
    const std::string lower = to_lower(t);
    const std::string_view unsigned_part =
        (lower.front() == '-') ? std::string_view(lower).substr(1) : std::string_view(lower);
    const double sign = (lower.front() == '-') ? -1.0 : 1.0;
    // These words must match whole, in either letter case. The sign counts for infinity and is
    // dropped for nan.
    if (unsigned_part == "inf" || unsigned_part == "infinity")
        return sign * std::numeric_limits<double>::infinity();
    if (unsigned_part == "nan") return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Checked before the range error, because from_chars moves ptr past the whole number even when
    // it is out of range: 1e999x is refused, not read as infinity.
    if (ptr != t.data() + t.size()) return std::nullopt;
    // from_chars leaves value untouched here, so the text itself has to tell the direction. The
    // sign survives: -1e-400 gives negative zero.
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as strtod would give.
        return below_one(t) ? sign * 0.0 : sign * std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    const std::string_view whole = strip(text);
    std::string_view t = whole;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // One sign at most: "+-1" is no number.
    if (t.empty() || t.front() == '+' || (t.front() == '-' && t.size() != whole.size()))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Unlike parse_double, a number out of range gives nullopt, and so does a fraction such as
    // 12.0, where parsing stops at the point.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

std::string format_number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("nan");
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and 89 decimals. A longer result falls back to format_number, without the fixed number of
    // decimals.
    char buf[400];
    const auto [ptr, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, ptr) : format_number(value);
}

std::string format_fixed(double value, int width, int decimals) {
    // A negative width would turn into a huge size_t, so it counts as 0.
    return pad_left(format_fixed(value, decimals), static_cast<std::size_t>(std::max(width, 0)));
}

std::string pad_left(std::string_view text, std::size_t width, char fill) {
    if (text.size() >= width) return std::string(text);
    return std::string(width - text.size(), fill) + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width, char fill) {
    if (text.size() >= width) return std::string(text);
    return std::string(text) + std::string(width - text.size(), fill);
}

std::size_t display_width(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // not a continuation byte
    return n;
}

std::string align_right(std::string_view text, std::size_t width) {
    const std::size_t w = display_width(text);
    if (w >= width) return std::string(text);
    return std::string(width - w, ' ') + std::string(text);
}

std::string align_centre(std::string_view text, std::size_t width) {
    const std::size_t w = display_width(text);
    if (w >= width) return std::string(text);
    // An odd blank goes to the right: 4 characters in a width of 7 get one blank before and two
    // after.
    const std::size_t before = (width - w) / 2;
    return std::string(before, ' ') + std::string(text) + std::string(width - w - before, ' ');
}

std::string trim(std::string_view text) {
    return std::string(strip(text));
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of text, so a text shorter than the prefix compares unequal instead
    // of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// Empty pieces are kept, so "a,,b" gives three and an empty text gives one. get_kv_pair needs that
// first piece to exist.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(sep, start);
        out.emplace_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

std::string quoted(std::string_view text) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "\"" + string + "\"".
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

}  // namespace zarn
