#include "platform/gtk/private_engine_folders.h"

#include "config/identity.h"
#include "data_folder/private_folder.h"

namespace korvel::gtk {

WebKitWebContext* new_web_context_in_private_folders() {
  // The folders the engine picks when given none, named here so that they can be made private
  // before it writes anything there.
  const char* name = g_get_prgname() != nullptr ? g_get_prgname() : identity::kPackageName;
  gchar* data = g_build_filename(g_get_user_data_dir(), name, nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), name, nullptr);
  // A folder that cannot be made is the engine's to report, as before.
  (void)make_private_folder(data);
  (void)make_private_folder(cache);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_free(cache);
  g_free(data);
  return context;
}

}  // namespace korvel::gtk
