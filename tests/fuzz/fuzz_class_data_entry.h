// Fuzz entry for the class data file reader (File > Load Train Data), shared by the libFuzzer
// target, which builds the Qt-free reader alone, and the window's robustness test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn::fuzz {

// Writes the bytes to a temporary file and reads it as a class data file. What reads must
// hold named classes of finite points, x and y alike in number, and must read back the same
// when written out again in the file's own form; a DataFileError is an answer too.
void fuzz_class_data(const std::uint8_t* data, std::size_t size);

}  // namespace zarn::fuzz
