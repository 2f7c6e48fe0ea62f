// Fuzz entry for the model-file loader, shared by the libFuzzer target and the robustness test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn::fuzz {

// Decodes the bytes as a model file; only the loader's documented errors are caught.
void fuzz_model_file(const std::uint8_t* data, std::size_t size);

}  // namespace zarn::fuzz
