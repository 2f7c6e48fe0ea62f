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
// must write back and read again to the same labels and features.
void fuzz_csv(const std::uint8_t* data, std::size_t size);

}  // namespace zarn::fuzz
