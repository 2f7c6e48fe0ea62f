// Fuzz entries for the parameter-file reader and the labelled-data reader, shared by the
// libFuzzer targets and the robustness test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn::fuzz {

// Writes the bytes to a temporary file and reads it as a parameter file (version, a few
// keywords, and the pair splitter on its first line).
void fuzz_param_file(const std::uint8_t* data, std::size_t size);

// Writes the bytes to a temporary file and reads it as a labelled data set; what reads
// must write back and read again to the same labels and features. It is read as Import Data
// Set reads a table too.
void fuzz_csv(const std::uint8_t* data, std::size_t size);

// Splits the bytes at each "\x01" into the members of a spreadsheet (workbook, its
// relations, shared strings, first sheet; the shipped ones stand in for missing parts),
// stores them in an intact archive and reads that as fuzz_csv does: the damage reaches the
// XML readers instead of stopping at the archive's checksums. Bytes that begin as an archive
// are read as the spreadsheet they are.
void fuzz_xlsx_members(const std::uint8_t* data, std::size_t size);

// Writes the bytes to a temporary file and reads it as the algorithm catalogue is read at
// start-up: the "ALGS" keys, each key's block and every value's field and default, and
// the ranges a saved parameter file is held to.
void fuzz_catalogue(const std::uint8_t* data, std::size_t size);

}  // namespace zarn::fuzz
