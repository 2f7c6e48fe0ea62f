// Fuzz entries for the model-file loader and for loading a model and predicting with it,
// shared by the libFuzzer targets and the robustness tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::fuzz {

// Decodes the bytes as a model file; only the loader's documented errors are caught.
void fuzz_model_file(const std::uint8_t* data, std::size_t size);

// The first byte picks a built-in algorithm (its position in model_predict_keys, modulo
// their count); the rest is a model file. The file is loaded through the facade as the
// window's Load Model does and, when it loads, predicts a few rows; its model content is
// then also given to the picked algorithm, so that every algorithm's reader meets every
// model. A model may be refused with an exception of the documented kinds
// (std::runtime_error, std::invalid_argument, std::domain_error); anything else escapes,
// and a crash is a crash.
void fuzz_model_predict(const std::uint8_t* data, std::size_t size);

// The built-in algorithm keys in the order the first byte of fuzz_model_predict counts them.
const std::vector<std::string>& model_predict_keys();

}  // namespace zarn::fuzz
