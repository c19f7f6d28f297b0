# The page's end-to-end test server (ui/e2e drives it): test builds only, so
# nothing of it reaches the program.
pkg_check_modules(SOUP3 IMPORTED_TARGET libsoup-3.0)
if(SOUP3_FOUND)
  add_executable(qm-testserver tools/qm-testserver/main.cpp)
  target_include_directories(qm-testserver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  target_link_libraries(qm-testserver PRIVATE quillmoor-bridge-protocol PkgConfig::SOUP3)
else()
  message(STATUS "libsoup-3.0 not found: qm-testserver and the page's end-to-end tests are left out")
endif()
