// The drag script of frameless windows, with the drag regions of the pages' style sheets in it (generated
// when the program is built from drag_regions.js and the pages folder; see client/tools/assets).
#pragma once

#include <string_view>

namespace vorn::shell {

extern const std::string_view DRAG_REGION_SCRIPT;

}  // namespace vorn::shell
