// A minimal StatusNotifierWatcher for the tray tests: owns the watcher's name on the session bus and prints
// the service name of every item that registers, one per line, on standard output.
#include <gio/gio.h>

#include <cstdio>

namespace {

// The introspection data for the one exported interface. Only the two methods and three properties
// declared here are dispatched to the handlers below.
constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Every method call gets an empty reply. Only RegisterStatusNotifierItem has a visible effect: its
// service argument is printed as one line. RegisterStatusNotifierHost is accepted and does
// nothing.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        std::printf("%s\n", service);
        // Flushed at once because standard output into a pipe may be fully buffered, and the
        // reading test would otherwise wait for lines that sit in the buffer.
        std::fflush(stdout);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GError**, gpointer) {
    // Host registration is always reported as true. RegisteredStatusNotifierItems, like any other
    // name, falls through to an empty list, because registrations are printed and not kept.
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "sni_watcher: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    // Static, because the table must stay valid for as long as the object stays registered.
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    // Index 0 is the only interface that WATCHER_XML declares. The object is exported before the
    // name is requested.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    // No callbacks are passed, so whether the name was acquired is never reported. The tests see
    // the watcher only by its name appearing on the bus.
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                 nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The loop is never quit, so the process serves until it is killed.
    g_main_loop_run(loop);
}
