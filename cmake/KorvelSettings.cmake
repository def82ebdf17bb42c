# The program's build-time settings. Each is defined once here and handed to the native code
# through a generated header (and, later, to the page build).

set(KORVEL_PLATFORM_BASE_URL "https://learn.korvel.example" CACHE STRING
    "The platform's base URL: http(s)://host[:port], no path, no trailing slash")
set(KORVEL_APP_SIGNATURE_SUFFIX "KorvelDesk" CACHE STRING
    "The ten-character marker suffix of the app signature")

# Host: a DNS name, an IPv4 address or a bracketed IPv6 address; an optional port of 1-5 digits.
set(_korvel_base_url_pattern
    "^https?://([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?$")
if(NOT KORVEL_PLATFORM_BASE_URL MATCHES "${_korvel_base_url_pattern}")
  message(FATAL_ERROR
    "KORVEL_PLATFORM_BASE_URL must be http(s)://host[:port] with no path or trailing slash; "
    "got '${KORVEL_PLATFORM_BASE_URL}'")
endif()

string(LENGTH "${KORVEL_APP_SIGNATURE_SUFFIX}" _korvel_suffix_length)
if(NOT _korvel_suffix_length EQUAL 10)
  message(FATAL_ERROR
    "KORVEL_APP_SIGNATURE_SUFFIX must be exactly 10 characters; "
    "got '${KORVEL_APP_SIGNATURE_SUFFIX}' (${_korvel_suffix_length})")
endif()
if(NOT KORVEL_APP_SIGNATURE_SUFFIX MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR
    "KORVEL_APP_SIGNATURE_SUFFIX may hold only letters, digits, '-' and '_'; "
    "got '${KORVEL_APP_SIGNATURE_SUFFIX}'")
endif()
