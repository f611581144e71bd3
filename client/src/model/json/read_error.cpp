/*
 * Formats a read error as its message, adding line and column when a position is known.
 */
#include "model/json/read_error.hpp"

namespace vorn::json {

std::string ReadError::text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

}  // namespace vorn::json
