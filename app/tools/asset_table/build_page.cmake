# Builds the page into OUT_DIR with the page's own toolchain (cmake -P script).
#   -DUI_DIR=<ui folder> -DOUT_DIR=<dist folder> -DSTAMP=<stamp file>
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "The page's npm packages are missing: run scripts/setup (npm ci in ui/).")
endif()
find_program(NPM npm REQUIRED)
execute_process(
  COMMAND ${NPM} run --silent build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page's build failed (${result}).")
endif()
file(TOUCH "${STAMP}")
