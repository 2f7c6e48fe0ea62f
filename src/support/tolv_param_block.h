// One block of a parameter file and its values, as the catalogue, the parameter dialogs and
// the algorithms pass them around.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zarn {

// One parameter value: a single text or a sequence of texts.
using ParamValue = std::variant<std::string, std::vector<std::string>>;

// One block of a parameter file: an insertion-ordered map. A key set twice keeps its first
// place and takes the last value. Keys are indexed, so that a block of n entries is built in
// time linear in n.
class ParamBlock {
  public:
    using Entry = std::pair<std::string, ParamValue>;

    ParamBlock() = default;
    ParamBlock(std::initializer_list<Entry> entries);

    void set(const std::string& key, ParamValue value);
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    const ParamValue* find(const std::string& key) const;
    bool erase(const std::string& key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const ParamBlock& other) const { return entries_ == other.entries_; }

  private:
    std::vector<Entry> entries_;
    // Key to its place in entries_.
    std::unordered_map<std::string, std::size_t> index_;
};

// A value as one text: a sequence joined with ", " (the form the writer uses).
std::string param_text(const ParamValue& value);
// The value of key as one text; a missing key is an empty text.
std::string param_text(const ParamBlock& params, const std::string& key);
// A value as a sequence: a single text is a sequence of one.
std::vector<std::string> param_items(const ParamValue& value);

}  // namespace zarn
