#include <algorithm>

#include "support/tolv_file_tools.h"

namespace zarn {

ParamBlock::ParamBlock(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        set(key, value);
}

void ParamBlock::set(const std::string& key, ParamValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

const ParamValue* ParamBlock::find(const std::string& key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

bool ParamBlock::erase(const std::string& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

std::string param_text(const ParamValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    std::string out;
    for (const auto& item : std::get<std::vector<std::string>>(value)) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

std::string param_text(const ParamBlock& params, const std::string& key) {
    const ParamValue* value = params.find(key);
    return value ? param_text(*value) : std::string();
}

std::vector<std::string> param_items(const ParamValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return {*text};
    return std::get<std::vector<std::string>>(value);
}

}  // namespace zarn
