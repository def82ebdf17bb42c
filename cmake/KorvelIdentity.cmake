# The application's identity, stated once: the program's configuration (through the generated
# header config/identity.h) and the package, desktop entry and metadata all take it from here.
# The version is the project's.

set(KORVEL_PRODUCT_NAME "Korvel")
set(KORVEL_PACKAGE_NAME "korvel")
set(KORVEL_APP_ID "com.korvel.secure")
set(KORVEL_DESCRIPTION "Korvel - Secure Learning Platform")
