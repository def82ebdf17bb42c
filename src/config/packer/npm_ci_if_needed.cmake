# Runs "npm ci" in UI_DIR unless the installed packages already match package-lock.json: npm
# writes node_modules/.package-lock.json at every install, so a lock file that is not newer than
# it has been installed. Saves a reinstall when a fresh build folder meets an installed ui/.
#
#   cmake -DUI_DIR=<ui folder> -DNPM=<npm> -P npm_ci_if_needed.cmake

set(installed_lock "${UI_DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed_lock}" AND NOT "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed_lock}")
  message(STATUS "The page's npm packages are up to date")
  return()
endif()

execute_process(COMMAND "${NPM}" ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR} (${result})")
endif()
