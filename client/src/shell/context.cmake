# vorn_context: the embedded pages with their page server, the page permissions and the application context.
# No GTK here; the tables are generated from the pages folder, the page API scripts and client/capabilities.
find_package(OpenSSL REQUIRED)
pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(vorn_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
# Scripts the pages take from npm packages, by the key they are served under: the Markdown renderer and the
# HTML sanitiser.
set(vorn_packaged_scripts
    /marked.umd.min.js=${PROJECT_SOURCE_DIR}/node_modules/marked/marked.min.js
    /purify.min.js=${PROJECT_SOURCE_DIR}/node_modules/dompurify/dist/purify.min.js)

# Any file added to or changed in the pages folder regenerates the table.
file(GLOB_RECURSE vorn_page_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*)
file(GLOB_RECURSE vorn_capability_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/client/capabilities/*.json)
# A missing package script is reported by the generator itself ("run scripts/setup"), so it is a dependency
# only once it is there.
set(vorn_packaged_deps)
foreach(entry IN LISTS vorn_packaged_scripts)
  string(REGEX REPLACE "^[^=]*=" "" file ${entry})
  if(EXISTS ${file})
    list(APPEND vorn_packaged_deps ${file})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${vorn_generated}/page_assets.cpp
  COMMAND vorn-embed pages ${PROJECT_SOURCE_DIR}/src ${vorn_generated}/page_assets.cpp ${vorn_packaged_scripts}
  DEPENDS vorn-embed ${vorn_page_files} ${vorn_packaged_deps}
  COMMENT "Embedding the pages"
  VERBATIM)
add_custom_command(
  OUTPUT ${vorn_generated}/page_permissions.cpp
  COMMAND vorn-embed permissions ${PROJECT_SOURCE_DIR}/client/capabilities ${vorn_generated}/page_permissions.cpp
  DEPENDS vorn-embed ${vorn_capability_files}
  COMMENT "Resolving the page permissions"
  VERBATIM)
add_custom_command(
  OUTPUT ${vorn_generated}/page_api_scripts.cpp
  COMMAND vorn-embed scripts ${vorn_generated}/page_api_scripts.cpp ${CMAKE_CURRENT_SOURCE_DIR}/page_api.js
          ${CMAKE_CURRENT_SOURCE_DIR}/link_opener.js
  DEPENDS vorn-embed ${CMAKE_CURRENT_SOURCE_DIR}/page_api.js ${CMAKE_CURRENT_SOURCE_DIR}/link_opener.js
  COMMENT "Embedding the page API scripts"
  VERBATIM)
# The drag script of frameless windows, with the drag regions the style sheets declare.
add_custom_command(
  OUTPUT ${vorn_generated}/drag_region_script.cpp
  COMMAND vorn-embed drag-regions ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/drag_regions.js
          ${vorn_generated}/drag_region_script.cpp
  DEPENDS vorn-embed ${vorn_page_files} ${CMAKE_CURRENT_SOURCE_DIR}/drag_regions.js
  COMMENT "Reading the drag regions of the style sheets"
  VERBATIM)

add_library(vorn_context STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/assets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/context.cpp
  ${vorn_generated}/page_assets.cpp
  ${vorn_generated}/page_permissions.cpp
  ${vorn_generated}/page_api_scripts.cpp
  ${vorn_generated}/drag_region_script.cpp)
target_include_directories(vorn_context PUBLIC ${PROJECT_SOURCE_DIR}/client/src)
target_link_libraries(vorn_context PUBLIC vorn_model vorn_platform OpenSSL::Crypto PkgConfig::BROTLI_DEC)
