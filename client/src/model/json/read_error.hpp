// The error of every JSON read: a message and, when it arose while reading text, a line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vorn::json {

struct Position {
    std::size_t line = 1;    // 1 + line feeds before the start of the line holding the index
    std::size_t column = 0;  // bytes from the start of that line to the index
};

struct ReadError {
    std::string message;
    std::optional<Position> position;

    // The message alone without a position, else "<message> at line <L> column <C>".
    std::string text() const;
};

}  // namespace vorn::json
