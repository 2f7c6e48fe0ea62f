/*
 * Keeps a block's entries in a vector in insertion order, with a hash index from key to position
 * beside it, and turns values into text or lists. set and erase change both containers together:
 * each key's index must equal its place in the vector, since find uses that number without a
 * check.
 */
#include <cstddef>

#include "support/tolv_param_block.h"

namespace zarn {

ParamBlock::ParamBlock(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        set(key, value);
}

void ParamBlock::set(const std::string& key, ParamValue value) {
    const auto [it, added] = index_.try_emplace(key, entries_.size());
    if (!added) {
        entries_[it->second].second = std::move(value);
        return;
    }
    // If the append throws, the new key would point one past the last entry, so it leaves the
    // index before the exception passes on.
    try {
        entries_.emplace_back(key, std::move(value));
    } catch (...) {
        index_.erase(it);
        throw;
    }
}

// The pointer leads into entries_, so a later set of a new key or an erase can invalidate it.
const ParamValue* ParamBlock::find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

bool ParamBlock::erase(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // The entries after it moved one place forward.
    for (std::size_t i = at; i < entries_.size(); ++i)
        index_[entries_[i].first] = i;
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
