/*
 * Formats a random libuuid UUID into 36 characters plus terminating null.
 */
#include "device/random_id.h"

#include <uuid/uuid.h>

namespace korvel {

std::string random_device_id() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

}  // namespace korvel
