/*
 * Guards access to a dynamically typed tree of values and gives its maps their lookup and update.
 * The accessors compare the stored type with the wanted one first and throw through one shared
 * helper, so the std::get after the check finds what it asks for. Maps are vectors of pairs
 * searched from the front: they keep insertion order, and a lookup takes time linear in their
 * size.
 */
#include "toolkit/tolv_value.h"

#include <stdexcept>

namespace zarn {

namespace {

[[noreturn]] void wrong_type(Value::Type want, Value::Type got) {
    throw std::runtime_error(std::string("model value: expected ") + Value::type_name(want) +
                             ", found " + Value::type_name(got));
}

}  // namespace

const char* Value::type_name(Type t) {
    switch (t) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return "boolean";
        case Type::Int:
            return "integer";
        case Type::Real:
            return "real";
        case Type::Text:
            return "text";
        case Type::Bytes:
            return "bytes";
        case Type::Matrix:
            return "matrix";
        case Type::List:
            return "list";
        case Type::Map:
            return "map";
    }
    return "unknown";
}

Value Value::map(std::initializer_list<Entry> entries) {
    // Going through set keeps the keys unique: {"a", 1}, {"a", 2} gives one entry "a" holding 2.
    Value out = Value::map();
    for (const auto& [key, value] : entries)
        out.set(key, value);
    return out;
}

bool Value::is_empty() const {
    switch (type()) {
        case Type::Null:
            return true;
        case Type::Text:
            return std::get<std::string>(v_).empty();
        case Type::Bytes:
            return std::get<Bytes>(v_).empty();
        case Type::Matrix:
            return std::get<Matrix>(v_).size() == 0;
        case Type::List:
            return std::get<List>(v_).empty();
        case Type::Map:
            return std::get<Map>(v_).empty();
        // Numbers and booleans count as content, so 0 and false are not empty.
        default:
            return false;
    }
}

bool Value::as_bool() const {
    if (!is_bool()) wrong_type(Type::Bool, type());
    return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
    if (!is_int()) wrong_type(Type::Int, type());
    return std::get<std::int64_t>(v_);
}

double Value::as_real() const {
    // The conversion goes one way: as_int refuses a real, even 3.0. Integers beyond 2^53 may be
    // rounded here.
    if (is_int()) return static_cast<double>(std::get<std::int64_t>(v_));
    if (!is_real()) wrong_type(Type::Real, type());
    return std::get<double>(v_);
}

const std::string& Value::as_text() const {
    if (!is_text()) wrong_type(Type::Text, type());
    return std::get<std::string>(v_);
}

const Value::Bytes& Value::as_bytes() const {
    if (!is_bytes()) wrong_type(Type::Bytes, type());
    return std::get<Bytes>(v_);
}

const Value::Matrix& Value::as_matrix() const {
    if (!is_matrix()) wrong_type(Type::Matrix, type());
    return std::get<Matrix>(v_);
}

const Value::List& Value::as_list() const {
    if (!is_list()) wrong_type(Type::List, type());
    return std::get<List>(v_);
}

Value::List& Value::as_list() {
    if (!is_list()) wrong_type(Type::List, type());
    return std::get<List>(v_);
}

const Value::Map& Value::as_map() const {
    if (!is_map()) wrong_type(Type::Map, type());
    return std::get<Map>(v_);
}

Value::Map& Value::as_map() {
    if (!is_map()) wrong_type(Type::Map, type());
    return std::get<Map>(v_);
}

const Value* Value::find(const std::string& key) const {
    if (!is_map()) return nullptr;
    for (const auto& [k, v] : std::get<Map>(v_))
        if (k == key) return &v;
    return nullptr;
}

Value* Value::find(const std::string& key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value& Value::at(const std::string& key) const {
    const Value* v = find(key);
    if (!v) throw std::runtime_error("model value: missing entry \"" + key + "\"");
    return *v;
}

void Value::set(const std::string& key, Value value) {
    // Only a null is turned into a map. On an integer, say, find gives nullptr and as_map below
    // throws, leaving the integer as it was.
    if (is_null()) v_ = Map{};
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // Appending may move the entries, so pointers and references from earlier find or at calls
    // must not be used afterwards.
    as_map().emplace_back(key, std::move(value));
}

bool Value::operator==(const Value& other) const {
    // No numeric conversion takes place: integer 1 differs from real 1.0.
    if (type() != other.type()) return false;
    if (is_matrix()) {
        const Matrix& a = as_matrix();
        const Matrix& b = other.as_matrix();
        // Shapes are compared first because Eigen's == requires equal sizes; a 1 x 2 and a 2 x 1
        // matrix are simply unequal.
        return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
    }
    if (is_list()) return as_list() == other.as_list();
    // Entries are compared in order, so maps with the same entries in a different order are
    // unequal.
    if (is_map()) return as_map() == other.as_map();
    return v_ == other.v_;
}

}  // namespace zarn
