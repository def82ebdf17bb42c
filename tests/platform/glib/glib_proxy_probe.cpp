// A child process for the proxy lookup tests: GLib settles on its proxy resolver once per
// process, from the environment it starts with, so each case runs in a probe of its own.
//
//   glib_proxy_probe BASE_URL STEP...
//   STEP: "sync" | "heartbeat" | "set" SCHEMA KEY VALUE (VALUE in GVariant text form)
//
// The lookup is made first, on the main thread, as the program makes it. Each exchange then runs
// on a thread of its own, as sync and heartbeat do, and prints its lines; a setting changed in
// between reaches the resolver through the main context, as the program's main loop delivers it.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "platform/glib/glib_proxy_lookup.h"
#include "platform/glib/masking_log_writer.h"
#include "platform_client/heartbeat.h"
#include "platform_client/platform_client.h"

namespace {

const korvel::DeviceInfo kDevice{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"};
const korvel::LocalTimeData kRecord{"dev-1", {{100, 160, 60}}, 5, 60};

void print(std::string_view line) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

bool set_setting(const char* schema_id, const char* key, const char* text) {
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema_id, TRUE);
  if (schema == nullptr || !g_settings_schema_has_key(schema, key)) {
    print(std::string("probe: no setting ") + schema_id + " " + key);
    return false;
  }
  GSettingsSchemaKey* schema_key = g_settings_schema_get_key(schema, key);
  GError* error = nullptr;
  GVariant* value = g_variant_parse(g_settings_schema_key_get_value_type(schema_key), text, nullptr,
                                    nullptr, &error);
  g_settings_schema_key_unref(schema_key);
  g_settings_schema_unref(schema);
  if (value == nullptr) {
    print(std::string("probe: bad value ") + text + ": " + error->message);
    g_error_free(error);
    return false;
  }
  GSettings* settings = g_settings_new(schema_id);
  g_settings_set_value(settings, key, value);
  g_settings_sync();
  g_object_unref(settings);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's main() does, before anything logs.
  korvel::glib::mask_addresses_in_glib_log();
  if (argc < 2) {
    print("usage: glib_proxy_probe BASE_URL STEP...");
    return 2;
  }
  korvel::PlatformEndpoint endpoint;
  endpoint.base_url = argv[1];
  endpoint.http.connect_timeout = std::chrono::milliseconds(3000);
  endpoint.http.total_timeout = std::chrono::milliseconds(5000);
  endpoint.http.proxy = korvel::glib::make_glib_proxy_lookup();
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "set" && i + 3 < argc) {
      if (!set_setting(argv[i + 1], argv[i + 2], argv[i + 3])) {
        return 2;
      }
      i += 3;
    } else if (step == "sync") {
      std::thread([&] { korvel::send_bulk_time_update(endpoint, kDevice, kRecord, print); }).join();
    } else if (step == "heartbeat") {
      std::thread([&] {
        const korvel::Status sent = korvel::send_heartbeat(endpoint, kDevice, 1700000000, print);
        if (!sent) {
          print(korvel::kHeartbeatError + sent.error());
        }
      }).join();
    } else {
      print("probe: unknown step " + step);
      return 2;
    }
  }
  return 0;
}
