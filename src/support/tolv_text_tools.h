// Locale-independent number parsing and printing, and small text helpers.
//
// Qt sets the C locale from the environment, so printf-style and iostream number
// formatting could write "0,5" on some systems; everything here uses to_chars/from_chars.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// Whole text must be a number (leading/trailing blanks allowed; "+" sign, "inf" and
// "nan" accepted as strtod does); otherwise nullopt.
std::optional<double> parse_double(std::string_view text);
// Whole text must be a decimal integer that fits; otherwise nullopt.
std::optional<std::int64_t> parse_int(std::string_view text);

// Shortest text that reads back to the same double ("0.1", "3", "1e+300").
std::string format_number(double value);
// Fixed notation with the given number of decimals ("%.*f" in the C locale).
std::string format_fixed(double value, int decimals);
// printf "%*.*f": right-aligned in width.
std::string format_fixed(double value, int width, int decimals);
// Padded with fill to width bytes: for digits and other one-byte texts.
std::string pad_left(std::string_view text, std::size_t width, char fill = ' ');
std::string pad_right(std::string_view text, std::size_t width, char fill = ' ');

// Tables of names (class names may be any UTF-8 text) are laid out in characters, not bytes:
// the width of a text is its number of UTF-8 characters.
std::size_t display_width(std::string_view text);
// Blanks before text up to width characters; a text as wide or wider stays as it is.
std::string align_right(std::string_view text, std::size_t width);
// Text centred in width characters: the smaller half of the spare room before it, the rest
// after it; a text as wide or wider stays as it is.
std::string align_centre(std::string_view text, std::size_t width);

std::string trim(std::string_view text);
std::string to_lower(std::string_view text);
// The text in double quotes, as messages name a key: "MEDIAN".
std::string quoted(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
std::vector<std::string> split(std::string_view text, char sep);

}  // namespace zarn
