// The class data file of File > Load Train Data and Load Eval Data, read without Qt: the
// window's DataIO uses it, and so does the fuzz program of this reader, which links no Qt.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patterns/zarn_pattern_math.h"

namespace zarn {

// The header lines of a class data file; read and written word for word.
inline constexpr std::array<const char*, 3> FILE_HEADER_INFO{"classes", "colors", "limits"};

// Class name to points, classes in order of their first data row.
using PointsMap = std::vector<std::pair<std::string, ClassPoints>>;

// What a class data file holds. An empty header list means the file has no such line.
struct ClassDataFile {
    std::vector<std::string> classes;
    std::vector<std::string> colors;
    std::vector<std::string> limits;
    PointsMap points;
    std::string path;  // the file read, when known
};

// A class data file that cannot be read (no regular file, unreadable, over 1 GiB: the text
// says which), or a header line without ":".
class DataFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Absent when a data row cannot be read (its line number is printed); throws DataFileError
// when the file cannot be opened or a header line lacks ":".
std::optional<ClassDataFile> read_class_data(const std::string& fname);

// Whether the file starts as a class data file: a "# classes:", "# colors:" or "# limits:"
// line before its first row, or a first row that is a point (a class name that is no
// number, then two numbers). Anything else is a table. Only the start of the file is read;
// a file that cannot be read counts as class data, so that read_class_data names what is
// wrong with it.
bool looks_like_class_data(const std::string& path);

// A class name as the file holds it, in the classes header and in the data rows: as it is
// when the reader gives it back unchanged, else in double quotes with each quote doubled (a
// blank, a comma, a quote, a leading "#", brackets or a colon would be taken apart). The
// reader takes both forms; files without quotes read as they always did.
std::string class_name_field(const std::string& name);

// Whether a name can be stored at all: not empty, and no line feed or carriage return, which
// end a line of the file whatever the quotes say.
bool storable_class_name(std::string_view name);

}  // namespace zarn
