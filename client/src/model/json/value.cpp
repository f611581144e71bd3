#include "model/json/value.hpp"

#include <utility>

namespace vorn::json {

namespace {

bool is_container(const Value& value) {
    return value.is_array() || value.is_object();
}

// Moves the non-empty nested containers of `value` onto `pending`, leaving only leaves behind, so that the
// value's own destruction goes no deeper than one level.
void detach_containers(Value& value, std::vector<Value>& pending) {
    auto detach = [&pending](Value& child) {
        if (!is_container(child)) return;
        pending.push_back(std::move(child));
        child.data = nullptr;
    };
    if (auto* array = std::get_if<Array>(&value.data)) {
        for (Value& child : *array) detach(child);
    } else if (auto* object = std::get_if<Object>(&value.data)) {
        for (auto& member : *object) detach(member.second);
    }
}

bool has_nested_container(const Value& value) {
    if (const auto* array = std::get_if<Array>(&value.data)) {
        for (const Value& child : *array)
            if (is_container(child)) return true;
    } else if (const auto* object = std::get_if<Object>(&value.data)) {
        for (const auto& member : *object)
            if (is_container(member.second)) return true;
    }
    return false;
}

}  // namespace

Value::~Value() {
    if (!has_nested_container(*this)) return;
    std::vector<Value> pending;
    detach_containers(*this, pending);
    while (!pending.empty()) {
        Value next = std::move(pending.back());
        pending.pop_back();
        detach_containers(next, pending);
    }
}

const Value* Value::find(std::string_view key) const {
    const auto* object = std::get_if<Object>(&data);
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

// Compared with a work list of pairs, for the same reason as the destructor. Numbers compare by kind and
// value, as the variant does: 1 and 1.0 are different values.
bool operator==(const Value& a, const Value& b) {
    std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->data.index() != y->data.index()) return false;
        if (const auto* xa = std::get_if<Array>(&x->data)) {
            const auto& ya = std::get<Array>(y->data);
            if (xa->size() != ya.size()) return false;
            for (std::size_t i = 0; i < xa->size(); ++i) pending.emplace_back(&(*xa)[i], &ya[i]);
        } else if (const auto* xo = std::get_if<Object>(&x->data)) {
            const auto& yo = std::get<Object>(y->data);
            if (xo->size() != yo.size()) return false;
            for (auto xi = xo->begin(), yi = yo.begin(); xi != xo->end(); ++xi, ++yi) {
                if (xi->first != yi->first) return false;
                pending.emplace_back(&xi->second, &yi->second);
            }
        } else if (x->data != y->data) {
            return false;
        }
    }
    return true;
}

}  // namespace vorn::json
