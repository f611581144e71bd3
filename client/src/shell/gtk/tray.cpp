// StatusNotifierItem: the item object with its properties on the session bus, a well-known name for it,
// registration with the watcher (again whenever a watcher appears), and the menu through libdbusmenu-glib.
#include "shell/gtk/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace vorn::shell::gtk {
namespace {

// The item object is exported at this path; the registration with the watcher sends only the bus
// name, so hosts look up the item here under that name.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
// Both the path the dbusmenu server serves and the value of the Menu property, so the two always
// point at the same menu.
constexpr const char* MENU_PATH = "/MenuBar";
// Used both as the bus name to watch and call and as the interface name of the registration call.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// The menu property under which each item carries the id the program gave it.
constexpr const char* ITEM_ID_PROPERTY = "x-vorn-id";

// The icon sizes offered besides the full image, so that a host can pick one without scaling.
constexpr std::array<int, 7> ICON_SIZES = {16, 22, 24, 32, 48, 64, 128};

// Parsed in start, which exports only the first interface of the node; every property declared
// here is answered by on_get_property, and any other name gets an unknown-property error.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// One image of the item's pixmap list: width, height and ARGB32 pixels in network byte order.
struct Pixmap {
    int width;
    int height;
    // Owns the pixel bytes; pixmap_list shares them into each IconPixmap reply.
    GBytesPtr argb;
};

// Reorders each pixel from RGBA to ARGB: bytes (10, 20, 30, 255) become (255, 10, 20, 30). Rows
// are read at `stride` and written packed at width * 4; the GBytes takes over the g_malloc'd
// buffer.
GBytesPtr to_argb(const guint8* rgba, int width, int height, int stride) {
    auto* out = static_cast<guint8*>(g_malloc(static_cast<gsize>(width) * height * 4));
    for (int y = 0; y < height; ++y) {
        const guint8* row = rgba + static_cast<std::ptrdiff_t>(y) * stride;
        guint8* dst = out + static_cast<std::ptrdiff_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            dst[x * 4 + 0] = row[x * 4 + 3];
            dst[x * 4 + 1] = row[x * 4 + 0];
            dst[x * 4 + 2] = row[x * 4 + 1];
            dst[x * 4 + 3] = row[x * 4 + 2];
        }
    }
    return GBytesPtr(g_bytes_new_take(out, static_cast<gsize>(width) * height * 4));
}

// Checks the image, then adds a square copy for each of ICON_SIZES strictly smaller than both
// sides, smallest first, and the full image last: a 40×40 icon gives 16, 22, 24, 32 and 40, five
// pixmaps. A size equal to a side is skipped since the full image covers it.
std::expected<std::vector<Pixmap>, std::string> make_pixmaps(const RgbaImage& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.pixels.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return std::unexpected("the tray icon image is empty or its pixel data does not match its size");
    }
    std::vector<Pixmap> pixmaps;
    // The pixbuf only borrows the pixels for the scaling below.
    GObjectPtr<GdkPixbuf> full(gdk_pixbuf_new_from_data(const_cast<guint8*>(icon.pixels.data()),
                                                        GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                        icon.width * 4, nullptr, nullptr));
    for (int size : ICON_SIZES) {
        if (size >= icon.width || size >= icon.height) continue;
        GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_HYPER));
        // One failed scaling fails the whole tray rather than leaving a size out.
        if (!scaled) return std::unexpected("the tray icon could not be scaled");
        pixmaps.push_back({size, size,
                           to_argb(gdk_pixbuf_read_pixels(scaled.get()), size, size,
                                   gdk_pixbuf_get_rowstride(scaled.get()))});
    }
    // The full image is converted straight from the icon's own packed rows, unscaled.
    pixmaps.push_back(
        {icon.width, icon.height, to_argb(icon.pixels.data(), icon.width, icon.height, icon.width * 4)});
    return pixmaps;
}

// Exports the item object and its menu, owns a bus name and registers that name with the watcher;
// the D-Bus callbacks get `this` as user data, so the object must outlive its registration and
// watch.
class SniTray final : public Tray {
  public:
    // `bus` is a reference that bus_ takes over and releases on destruction.
    SniTray(GDBusConnection* bus, std::string id, std::string tooltip, std::vector<Pixmap> pixmaps,
            std::function<void(const MenuEvent&)> on_menu)
        : bus_(bus),
          id_(std::move(id)),
          tooltip_(std::move(tooltip)),
          pixmaps_(std::move(pixmaps)),
          on_menu_(std::move(on_menu)) {}

    // The watch is dropped first so no watcher callback reaches a half-destroyed object; the menu
    // server and bus reference go with the members afterwards.
    ~SniTray() override {
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    }

    // Blocks until the messages queued on the connection, such as the asynchronous registration
    // call, have been written out.
    void flush() override { g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr); }

    // The steps run in order: export the object, build the menu, own the bus name, then watch for
    // a watcher, since the registration sends the name and the item must answer under it. On any
    // error the caller drops the tray, and the destructor undoes what was done.
    std::expected<void, std::string> start(const std::vector<MenuItem>& items) {
        static std::atomic<int> serial{0};
        // One counter for all trays of the process: the second tray of process 4242 gets
        // "org.kde.StatusNotifierItem-4242-2".
        const std::string instance = std::to_string(getpid()) + "-" + std::to_string(++serial);
        bus_name_ = "org.kde.StatusNotifierItem-" + instance;

        GError* raw = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, &raw);
        if (!node) return std::unexpected(describe("the tray item interface", raw));
        // Static because GDBus keeps the pointer for as long as the object stays registered.
        static const GDBusInterfaceVTable vtable = {
            &SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_.get(), ITEM_PATH, node->interfaces[0], &vtable,
                                                          this, nullptr, &raw);
        g_dbus_node_info_unref(node);
        if (registration_ == 0) return std::unexpected(describe("the tray item could not be exported", raw));

        make_menu(items);

        // Synchronous, so the name exists before any watcher is told of it.
        GVariantPtr owned(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
        if (!owned) return std::unexpected(describe("the tray item's bus name could not be owned", raw));

        // Registers now when a watcher runs, and again each time one appears.
        watch_ = g_bus_watch_name_on_connection(
            bus_.get(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                static_cast<SniTray*>(self)->register_with_watcher();
            },
            nullptr, this, nullptr);
        return {};
    }

  private:
    // Takes ownership of `raw` and frees it; with no error only `what` is returned.
    static std::string describe(const char* what, GError* raw) {
        GErrorPtr error(raw);
        return std::string(what) + (error ? std::string(": ") + error->message : std::string());
    }

    // Items get numeric ids 1, 2, 3… in list order under root 0; the program's own string id is
    // stored as a property so activation can report it instead of the number.
    void make_menu(const std::vector<MenuItem>& items) {
        menu_server_.reset(dbusmenu_server_new(MENU_PATH));
        GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new_with_id(0));
        int next_id = 1;
        for (const auto& item : items) {
            GObjectPtr<DbusmenuMenuitem> entry(dbusmenu_menuitem_new_with_id(next_id++));
            dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
            dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
            dbusmenu_menuitem_property_set(entry.get(), ITEM_ID_PROPERTY, item.id.c_str());
            g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer self) {
                                 // An item without the property reports an empty id.
                                 const char* id = dbusmenu_menuitem_property_get(chosen, ITEM_ID_PROPERTY);
                                 auto* tray = static_cast<SniTray*>(self);
                                 if (tray->on_menu_) tray->on_menu_(MenuEvent{id ? id : ""});
                             }),
                             this);
            dbusmenu_menuitem_child_append(root.get(), entry.get());
        }
        dbusmenu_server_set_root(menu_server_.get(), root.get());
    }

    // Asynchronous with no reply handler: a failed registration is left alone until a watcher
    // appears again.
    void register_with_watcher() {
        g_dbus_connection_call(bus_.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    // Builds a new value on each call; GDBus takes the returned floating reference.
    GVariant* pixmap_list() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        for (const auto& pixmap : pixmaps_) {
            // The pixel bytes are shared with every reply, not copied.
            g_variant_builder_add(
                &list, "(ii@ay)", pixmap.width, pixmap.height,
                g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, pixmap.argb.get(), TRUE));
        }
        return g_variant_builder_end(&list);
    }

    // An empty array of the pixmap type, used where the interface wants images but the item has
    // none.
    static GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

    // Answers every property of ITEM_XML; only Id, IconPixmap and ToolTip come from the tray's
    // state, the rest are fixed values.
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self_data) {
        const auto* self = static_cast<const SniTray*>(self_data);
        const std::string_view property(name);
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(self->id_.c_str());
        if (property == "Title") return g_variant_new_string("");
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
            property == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (property == "IconPixmap") return self->pixmap_list();
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
        if (property == "ToolTip") {
            // Empty icon name, no images, the tooltip text as title and an empty description.
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip_.c_str(), "");
        }
        // Tells hosts that activating the icon shows the menu.
        if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
        if (property == "Menu") return g_variant_new_object_path(MENU_PATH);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    // The item is a menu: clicks on the icon itself do nothing of their own.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GDBusMethodInvocation* invocation, gpointer) {
        // Every method, including Scroll, gets an empty reply so the caller does not wait.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GObjectPtr<GDBusConnection> bus_;
    std::string id_;  // the same on every launch: hosts keep the item's settings under it
    std::string tooltip_;
    std::vector<Pixmap> pixmaps_;
    std::function<void(const MenuEvent&)> on_menu_;
    std::string bus_name_;  // one per process and item
    // 0 while the object is not exported; the destructor unregisters only otherwise.
    guint registration_ = 0;
    // 0 while no watch is set up; the destructor checks it the same way.
    guint watch_ = 0;
    GObjectPtr<DbusmenuServer> menu_server_;
};

}  // namespace

// The icon is converted first, so a bad image fails before the session bus is touched; the tray
// gets the bus reference, and a failed start destroys the tray on return.
std::expected<std::unique_ptr<Tray>, std::string> make_tray(const TraySpec& params, std::string id,
                                                            std::function<void(const MenuEvent&)> on_menu) {
    auto pixmaps = make_pixmaps(params.icon);
    if (!pixmaps) return std::unexpected(pixmaps.error());
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (!bus) {
        GErrorPtr error(raw);
        return std::unexpected(std::string("no session bus for the tray icon: ") +
                               (error ? error->message : "unknown error"));
    }
    auto tray = std::make_unique<SniTray>(bus, std::move(id), params.tooltip, std::move(*pixmaps),
                                          std::move(on_menu));
    if (auto started = tray->start(params.menu); !started) return std::unexpected(started.error());
    return tray;
}

}  // namespace vorn::shell::gtk
