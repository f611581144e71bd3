// Build-time generator of the constant tables the program embeds:
//   vorn-embed pages <pages folder> <out.cpp> [<key>=<script from an npm package>]...
//   vorn-embed permissions <capabilities folder> <out.cpp>
//   vorn-embed scripts <out.cpp> <page_api.js> <link_opener.js>
//   vorn-embed drag-regions <pages folder> <drag_regions.js> <out.cpp>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "drag_regions.hpp"
#include "pages.hpp"
#include "permissions.hpp"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "vorn-embed: %s\n", text.c_str());
    return 1;
}

std::expected<std::string, std::string> script_table(const std::string& page_api,
                                                     const std::string& link_opener) {
    std::string out =
        "// Generated from the page API scripts when the program is built; do not edit.\n"
        "#include \"shell/context.hpp\"\n\nnamespace vorn::shell {\n\nnamespace {\n\n";
    std::string defs;
    const std::pair<const char*, const std::string*> scripts[] = {{"PAGE_API_SCRIPT", &page_api},
                                                                  {"LINK_OPENER_SCRIPT", &link_opener}};
    int i = 0;
    for (const auto& [name, path] : scripts) {
        auto text = vorn::tools::read_file(*path);
        if (!text) return std::unexpected(text.error());
        const std::string array = "kScript" + std::to_string(i++);
        out += vorn::tools::byte_array("char", array, *text);
        defs += "constinit const std::string_view " + std::string(name) + "{" + array + ", " +
                std::to_string(text->size()) + "};\n";
    }
    return out + "\n}  // namespace\n\n" + defs + "\n}  // namespace vorn::shell\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "pages" && argc >= 4) {
        std::vector<vorn::tools::PackagedScript> packaged;
        for (int i = 4; i < argc; ++i) {
            const std::string_view arg = argv[i];
            const auto equals = arg.find('=');
            if (equals == std::string_view::npos || !arg.starts_with('/'))
                return fail("not <key>=<file>: " + std::string(arg));
            packaged.push_back({std::string(arg.substr(0, equals)), std::string(arg.substr(equals + 1))});
        }
        auto table = vorn::tools::generate_page_table(argv[2], packaged);
        if (!table) return fail(table.error());
        if (auto ok = vorn::tools::write_file(argv[3], table->source); !ok) return fail(ok.error());
        std::printf("page assets: %zu files, %zu bytes, %zu bytes compressed\n", table->files,
                    table->raw_bytes, table->packed_bytes);
        return 0;
    }
    if (mode == "permissions" && argc == 4) {
        auto table = vorn::tools::generate_permission_table(argv[2]);
        if (!table) return fail(table.error());
        if (auto ok = vorn::tools::write_file(argv[3], table->source); !ok) return fail(ok.error());
        std::printf("page permissions: %zu commands, %zu grants\n", table->commands, table->grants);
        return 0;
    }
    if (mode == "scripts" && argc == 5) {
        auto source = script_table(argv[3], argv[4]);
        if (!source) return fail(source.error());
        if (auto ok = vorn::tools::write_file(argv[2], *source); !ok) return fail(ok.error());
        return 0;
    }
    if (mode == "drag-regions" && argc == 5) {
        auto table = vorn::tools::generate_drag_region_script(argv[2], argv[3]);
        if (!table) return fail(table.error());
        if (auto ok = vorn::tools::write_file(argv[4], table->source); !ok) return fail(ok.error());
        std::printf("drag regions: %zu rules from %zu style sheets\n", table->rules, table->sheets);
        return 0;
    }
    return fail(
        "usage: vorn-embed pages <dir> <out> [<key>=<file>]... | permissions <dir> <out> | "
        "scripts <out> <js> <js> | drag-regions <dir> <js> <out>");
}
