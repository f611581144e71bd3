// The untyped JSON value: server events, envelopes, page-command arguments and notification payloads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::json {

struct Value;
using Array = std::vector<Value>;
// Members ordered by the bytes of their keys, so writing an object is deterministic whatever the order in
// which members were added.
using Object = std::map<std::string, Value, std::less<>>;

// Numbers keep the distinction that error descriptions need: a negative integer down to -2^63 is `int64_t`,
// a non-negative integer up to 2^64-1 is `uint64_t`, anything else (fraction, exponent, minus zero, an
// integer outside those bounds) is a `double`.
struct Value {
    using Storage =
        std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
    Storage data = nullptr;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(std::int64_t i) : data(i) {}
    Value(std::uint64_t u) : data(u) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    // Values can nest as deep as the text they were read from; destroying one takes its nested containers
    // apart with a work list instead of one call per level.
    ~Value();
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    bool is_bool() const { return std::holds_alternative<bool>(data); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    bool is_array() const { return std::holds_alternative<Array>(data); }
    bool is_object() const { return std::holds_alternative<Object>(data); }
    bool is_number() const {
        return std::holds_alternative<std::int64_t>(data) || std::holds_alternative<std::uint64_t>(data) ||
               std::holds_alternative<double>(data);
    }

    // Unchecked accessors: call only after the matching is_*().
    bool as_bool() const { return std::get<bool>(data); }
    const std::string& as_string() const { return std::get<std::string>(data); }
    const Array& as_array() const { return std::get<Array>(data); }
    const Object& as_object() const { return std::get<Object>(data); }
    Object& as_object() { return std::get<Object>(data); }

    // The member `key` of an object, or nullptr when this is no object or has no such member.
    const Value* find(std::string_view key) const;
};

bool operator==(const Value& a, const Value& b);

}  // namespace vorn::json
