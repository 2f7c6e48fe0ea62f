// A typed value tree: what a trained model holds and what a model file stores.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zarn {

class Value {
  public:
    using Null = std::monostate;
    using Bytes = std::vector<std::uint8_t>;
    using Matrix = Eigen::MatrixXd;
    using List = std::vector<Value>;
    using Entry = std::pair<std::string, Value>;
    using Map = std::vector<Entry>;  // ordered; keys unique

    enum class Type { Null, Bool, Int, Real, Text, Bytes, Matrix, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Matrix m) : v_(std::move(m)) {}
    Value(List l) : v_(std::move(l)) {}
    Value(Map m) : v_(std::move(m)) {}

    static Value list() { return Value(List{}); }
    static Value map() { return Value(Map{}); }
    static Value map(std::initializer_list<Entry> entries);
    // A 1 x n matrix from a vector.
    static Value row(const Eigen::RowVectorXd& r) { return Value(Matrix(r)); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_real() const { return type() == Type::Real; }
    bool is_number() const { return is_int() || is_real(); }
    bool is_text() const { return type() == Type::Text; }
    bool is_bytes() const { return type() == Type::Bytes; }
    bool is_matrix() const { return type() == Type::Matrix; }
    bool is_list() const { return type() == Type::List; }
    bool is_map() const { return type() == Type::Map; }

    // Null, and an empty text, byte string, matrix, list or map: an untrained model.
    bool is_empty() const;

    // Typed access; a wrong type throws std::runtime_error naming both types.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_real() const;  // an integer converts
    const std::string& as_text() const;
    const Bytes& as_bytes() const;
    const Matrix& as_matrix() const;
    const List& as_list() const;
    List& as_list();
    const Map& as_map() const;
    Map& as_map();

    // Map access. find gives nullptr when the key is absent (or this is no map); at throws.
    const Value* find(const std::string& key) const;
    Value* find(const std::string& key);
    const Value& at(const std::string& key) const;
    // Replaces the value of an existing key in place, or appends it. Makes a null a map.
    void set(const std::string& key, Value value);

    bool operator==(const Value& other) const;

    static const char* type_name(Type t);

  private:
    std::variant<Null, bool, std::int64_t, double, std::string, Bytes, Matrix, List, Map> v_;
};

}  // namespace zarn
