#include "fuzz_model_entry.h"

#include <string_view>

#include "toolkit/tolv_model_file.h"

namespace zarn::fuzz {

void fuzz_model_file(const std::uint8_t* data, std::size_t size) {
    try {
        const Value v =
            decode_model_file(std::string_view(reinterpret_cast<const char*>(data), size));
        // What decodes must encode back to the same bytes.
        if (encode_model_file(v) != std::string_view(reinterpret_cast<const char*>(data), size))
            __builtin_trap();
    } catch (const ModelFileError&) {
    }
}

}  // namespace zarn::fuzz
