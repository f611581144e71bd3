#include "permissions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "common.hpp"

namespace vorn::tools {

namespace {

using nlohmann::json;

struct Manifest {
    std::string name;
    std::vector<std::string> commands;
    std::vector<std::string> default_set;
};

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    std::vector<std::string> permissions;
};

// For a command "set_focus": "set-focus", as permission identifiers spell it.
std::string dashed(std::string command) {
    std::replace(command.begin(), command.end(), '_', '-');
    return command;
}

std::string plugin_of(std::string_view manifest) {
    return std::string(manifest.starts_with("core:") ? manifest.substr(5) : manifest);
}

std::expected<json, std::string> read_json(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) return std::unexpected(path.string() + " is not valid JSON");
    return doc;
}

std::vector<std::string> strings(const json& doc, const char* key) {
    std::vector<std::string> out;
    if (doc.contains(key)) {
        for (const auto& v : doc.at(key)) out.push_back(v.get<std::string>());
    }
    return out;
}

struct Resolver {
    std::map<std::string, Manifest> manifests;
    // (manifest, command, allows) per resolved permission, in capability order.
    struct Resolved {
        std::string manifest;
        std::string command;
        bool allow = true;
    };
    std::vector<Resolved> resolved;

    // "<manifest>:<identifier>"; "default" stands for the manifest's default set, whose members may in turn
    // be other manifests' default sets.
    std::expected<void, std::string> expand(const std::string& entry, int depth) {
        if (depth > 8) return std::unexpected("permission sets nest too deep at " + entry);
        const auto colon = entry.rfind(':');
        if (colon == std::string::npos) return std::unexpected("permission without a manifest: " + entry);
        const std::string manifest_name = entry.substr(0, colon);
        const std::string id = entry.substr(colon + 1);
        const auto it = manifests.find(manifest_name);
        if (it == manifests.end()) return std::unexpected("unknown permission manifest in " + entry);
        const Manifest& manifest = it->second;
        if (id == "default") {
            for (const auto& member : manifest.default_set) {
                const std::string full =
                    member.find(':') == std::string::npos ? manifest.name + ":" + member : member;
                if (auto ok = expand(full, depth + 1); !ok) return ok;
            }
            return {};
        }
        for (const auto& command : manifest.commands) {
            for (const bool allow : {true, false}) {
                if (id == (allow ? "allow-" : "deny-") + dashed(command)) {
                    resolved.push_back({manifest.name, command, allow});
                    return {};
                }
            }
        }
        return std::unexpected("unknown permission " + entry);
    }
};

std::string view_array(std::string_view name, const std::vector<std::string>& items) {
    if (items.empty()) return "";
    std::string out = "constexpr std::string_view " + std::string(name) + "[] = {";
    for (const auto& item : items) out += "\n    " + string_literal(item) + ",";
    return out + "\n};\n";
}

std::string span_of(std::string_view name, bool empty) {
    return empty ? "{}" : std::string(name);
}

// One command table (allowed or denied) as constant arrays of identical grants.
std::string grant_table(std::string_view name, const std::map<std::string, std::size_t>& counts) {
    if (counts.empty()) return "";
    std::string arrays;
    std::string entries;
    std::size_t i = 0;
    for (const auto& [command, count] : counts) {
        const std::string grants = std::string(name) + "Grants" + std::to_string(i++);
        arrays += "constexpr Grant " + grants + "[] = {";
        for (std::size_t k = 0; k < count; ++k) arrays += k ? ", kGrant" : "kGrant";
        arrays += "};\n";
        entries += "    {" + string_literal(command) + ", " + grants + "},\n";
    }
    return arrays + "constexpr CommandGrants " + std::string(name) + "[] = {\n" + entries + "};\n";
}

}  // namespace

std::expected<PermissionTable, std::string> generate_permission_table(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    Resolver resolver;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "manifests", ec)) files.push_back(entry.path());
    if (ec) return std::unexpected("cannot list " + (dir / "manifests").string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    try {
        for (const auto& path : files) {
            auto doc = read_json(path);
            if (!doc) return std::unexpected(doc.error());
            Manifest m{doc->at("name").get<std::string>(), strings(*doc, "commands"),
                       strings(*doc, "default")};
            if (!resolver.manifests.emplace(m.name, m).second)
                return std::unexpected("manifest twice: " + m.name);
        }
        auto cap_doc = read_json(dir / "capability.json");
        if (!cap_doc) return std::unexpected(cap_doc.error());
        Capability cap{strings(*cap_doc, "windows"), strings(*cap_doc, "webviews"),
                       cap_doc->at("local").get<bool>(), strings(*cap_doc, "permissions")};
        for (const auto& entry : cap.permissions) {
            if (auto ok = resolver.expand(entry, 0); !ok) return std::unexpected(ok.error());
        }

        std::map<std::string, std::size_t> allowed;
        std::map<std::string, std::size_t> denied;
        for (const auto& r : resolver.resolved) {
            ++(r.allow ? allowed : denied)["plugin:" + plugin_of(r.manifest) + "|" + r.command];
        }

        PermissionTable table;
        table.commands = allowed.size();
        for (const auto& [command, count] : allowed) table.grants += count;

        std::string& out = table.source;
        out =
            "// Generated from client/capabilities when the program is built; do not edit.\n"
            "#include \"shell/permissions.hpp\"\n\nnamespace vorn::shell {\n\nnamespace {\n\n";
        std::string manifest_entries;
        std::size_t mi = 0;
        for (const auto& [name, m] : resolver.manifests) {
            const std::string base = "kManifest" + std::to_string(mi++);
            out += view_array(base + "Commands", m.commands);
            out += view_array(base + "Default", m.default_set);
            std::string perms;
            for (std::size_t c = 0; c < m.commands.size(); ++c) {
                const std::string one = "{&" + base + "Commands[" + std::to_string(c) + "], 1}";
                perms += "    {" + string_literal("allow-" + dashed(m.commands[c])) + ", " + one + ", {}},\n";
                perms += "    {" + string_literal("deny-" + dashed(m.commands[c])) + ", {}, " + one + "},\n";
            }
            if (!perms.empty())
                out += "constexpr Permission " + base + "Permissions[] = {\n" + perms + "};\n";
            manifest_entries += "    {" + string_literal(name) + ", " +
                                span_of(base + "Permissions", perms.empty()) + ", " +
                                span_of(base + "Default", m.default_set.empty()) + "},\n";
        }
        out += "constexpr PermissionManifest kManifests[] = {\n" + manifest_entries + "};\n\n";
        out += view_array("kWindows", cap.windows);
        out += view_array("kWebviews", cap.webviews);
        out += "constexpr Grant kGrant{" + span_of("kWindows", cap.windows.empty()) + ", " +
               span_of("kWebviews", cap.webviews.empty()) + ", " + (cap.local ? "true" : "false") + "};\n";
        out += grant_table("kAllowed", allowed);
        out += grant_table("kDenied", denied);
        out += "\n}  // namespace\n\n";
        out += "constinit const Permissions PAGE_PERMISSIONS{kManifests, " +
               span_of("kAllowed", allowed.empty()) + ", " + span_of("kDenied", denied.empty()) +
               ", false};\n";
        out += "\n}  // namespace vorn::shell\n";
        return table;
    } catch (const json::exception& e) {
        return std::unexpected(std::string("malformed permission data: ") + e.what());
    }
}

}  // namespace vorn::tools
