# The hardening every Debian package carries (what `dpkg-buildflags` gives on Debian 12), for
# every build type, so that what is tested is what ships:
#   position-independent executables, -fstack-protector-strong, -D_FORTIFY_SOURCE=2,
#   -Wformat -Werror=format-security, and full RELRO (-z relro -z now).
# Where the compiler offers them, also stack-clash and control-flow protection, which Debian's
# hardening-check asks for and later Debian releases add to the defaults.
# _FORTIFY_SOURCE works only with optimisation: Debug builds compile with -Og, the level meant
# for debugging, instead of none. Sanitizer builds leave it out: the fortified wrappers would
# bypass the address sanitizer's own checks of the same functions.

include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)

foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KORVEL_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()

# A packager's own flags (Debian's debhelper passes CPPFLAGS in CFLAGS and CXXFLAGS) already
# choose a level; a second definition with another value would only warn.
if(NOT KORVEL_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options($<$<CONFIG:Debug>:-Og>)
endif()
