// The one strict reader behind every record: a record is described by a table of its fields (key, kind,
// required or optional, nested record) in declaration order, and the loops here read any described record
// from JSON text (object or array form) or from an already parsed value. Internal to the model.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/json/cursor.hpp"
#include "model/json/read_error.hpp"
#include "model/json/value.hpp"

namespace vorn::record {

enum class Kind : std::uint8_t { Text, Unsigned, Boolean, TextList, Record, RecordList };

struct RecordDesc;

struct Field {
    std::string_view key;
    Kind kind;
    bool optional;
    bool null_when_absent;          // written as null when absent instead of being left out
    const RecordDesc* nested;       // Record and RecordList only
    void* (*member)(void* record);  // the member inside a record of the described type
};

struct RecordDesc {
    std::string_view description;  // "struct QuestionMessage"
    std::span<const Field> fields;
    // Storage for nested records of this type, typed here so that the reader loops stay untyped.
    void* (*emplace)(void* optional_record);     // std::optional<R>* -> the new R
    void* (*emplace_list)(void* optional_list);  // std::optional<std::vector<R>>* -> the new list
    void* (*append)(void* list);                 // std::vector<R>* -> the new last R
    // And for writing them.
    const void* (*present)(const void* optional_record);     // the R inside a std::optional<R>, or null
    const void* (*present_list)(const void* optional_list);  // the list inside the optional, or null
    std::size_t (*list_size)(const void* list);
    const void* (*list_element)(const void* list, std::size_t index);
};

namespace detail {

template <class T>
struct Unwrapped {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <class T>
constexpr Kind kind_of() {
    if constexpr (std::is_same_v<T, std::string>)
        return Kind::Text;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return Kind::Unsigned;
    else if constexpr (std::is_same_v<T, bool>)
        return Kind::Boolean;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return Kind::TextList;
    else if constexpr (std::is_class_v<T> && requires { typename T::value_type; })
        return Kind::RecordList;
    else
        return Kind::Record;
}

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using record = R;
    using type = T;
};

}  // namespace detail

// One row of a record's table, its kind and optionality taken from the member's type.
enum class Absent : std::uint8_t { LeftOut, WrittenAsNull };

template <auto Member>
constexpr Field field(std::string_view key, const RecordDesc* nested = nullptr,
                      Absent absent = Absent::LeftOut) {
    using Of = detail::MemberOf<decltype(Member)>;
    using Stored = detail::Unwrapped<typename Of::type>;
    constexpr Kind kind = detail::kind_of<typename Stored::type>();
    static_assert(!(kind == Kind::TextList && Stored::optional), "optional text lists are not supported");
    return Field{
        key, kind, Stored::optional, absent == Absent::WrittenAsNull, nested, [](void* record) -> void* {
            return &(static_cast<typename Of::record*>(record)->*Member);
        }};
}

template <class R, std::size_t N>
constexpr RecordDesc describe(std::string_view description, const Field (&fields)[N]) {
    static_assert(N <= 32, "the readers keep the fields seen in one 32-bit mask");
    return RecordDesc{
        description,
        fields,
        [](void* slot) -> void* { return &static_cast<std::optional<R>*>(slot)->emplace(); },
        [](void* slot) -> void* { return &static_cast<std::optional<std::vector<R>>*>(slot)->emplace(); },
        [](void* list) -> void* { return &static_cast<std::vector<R>*>(list)->emplace_back(); },
        [](const void* slot) -> const void* {
            const auto& optional = *static_cast<const std::optional<R>*>(slot);
            return optional ? &*optional : nullptr;
        },
        [](const void* slot) -> const void* {
            const auto& optional = *static_cast<const std::optional<std::vector<R>>*>(slot);
            return optional ? &*optional : nullptr;
        },
        [](const void* list) -> std::size_t { return static_cast<const std::vector<R>*>(list)->size(); },
        [](const void* list, std::size_t index) -> const void* {
            return &(*static_cast<const std::vector<R>*>(list))[index];
        },
    };
}

// The field whose key equals `key` byte for byte, or nothing when the record does not declare it.
std::optional<std::size_t> match_key(const RecordDesc& desc, std::string_view key);

// One record at the cursor (object or array form) into `out`, which must be a default-constructed record of
// the described type. The cursor is left just after the record, or holds the first error.
bool read_record(json::detail::Cursor& c, const RecordDesc& desc, void* out);

// A list of described records at the cursor, appended to `list` (a std::vector of the described type).
bool read_record_list(json::detail::Cursor& c, const RecordDesc& desc, void* list);

// An optional record at the cursor: null leaves `slot` (a std::optional of the described type) empty.
bool read_optional_record(json::detail::Cursor& c, const RecordDesc& desc, void* slot);

// One record from the whole text: white space may surround it, nothing else may follow.
std::expected<void, json::ReadError> parse_record(std::string_view text, const RecordDesc& desc, void* out);

template <class R>
std::expected<R, json::ReadError> parse_whole(std::string_view text, const RecordDesc& desc) {
    R record{};
    if (auto done = parse_record(text, desc, &record); !done) return std::unexpected(std::move(done.error()));
    return record;
}

// One record from a parsed value: an object by its members in ascending key order, an array by exactly as
// many values as fields. The error carries no position.
std::expected<void, std::string> read_record_from_value(const json::Value& value, const RecordDesc& desc,
                                                        void* out);
// The array form alone: exactly one value for every field, in declaration order.
std::expected<void, std::string> read_record_from_array(const json::Array& values, const RecordDesc& desc,
                                                        void* out);

// The record as compact JSON: members in declaration order, absent optional fields left out (or null where
// the field says so), texts escaped as json::write_string does.
void write_record(std::string& out, const RecordDesc& desc, const void* record);

}  // namespace vorn::record
