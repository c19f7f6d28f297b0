# The desktop window: the shell core (no toolkit), the GTK 3 + WebKitGTK 4.1
# backend, the embedded page and the `quillmoor` program. Included by
# app/CMakeLists.txt when QM_BUILD_WINDOW is ON.

find_package(Threads REQUIRED)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)

set(QM_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(QM_UI_SOURCE ${PROJECT_SOURCE_DIR}/ui)

# --- Icons, drawn at build time ----------------------------------------------
add_executable(qm-draw-icons ${PROJECT_SOURCE_DIR}/config/icons/draw_icons.cpp)
target_link_libraries(qm-draw-icons PRIVATE PkgConfig::SPNG)

set(QM_ICON_DIR ${CMAKE_BINARY_DIR}/config/icons)
add_custom_command(
  OUTPUT ${QM_GENERATED}/shell/window_icon.cpp ${QM_ICON_DIR}/32x32.png ${QM_ICON_DIR}/128x128.png
         ${QM_ICON_DIR}/128x128@2x.png ${QM_ICON_DIR}/icon.ico ${QM_ICON_DIR}/icon.icns
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_GENERATED}/shell
  COMMAND qm-draw-icons ${QM_ICON_DIR} ${QM_GENERATED}/shell/window_icon.cpp
  DEPENDS qm-draw-icons
  COMMENT "Drawing the program's icons"
  VERBATIM)

# --- The update channel, a setting of the release ----------------------------
# Both empty (the default, and what the tests and scripts build): the program
# has no update channel and asks nobody for updates. A release sets both.
set(QM_UPDATE_ENDPOINT "" CACHE STRING "The release manifest's HTTPS address, https://<host>/latest.json; empty: no update channel")
set(QM_UPDATE_PUBKEY "" CACHE STRING "The base64 text of the minisign public-key file that signs the releases")
if(NOT QM_UPDATE_ENDPOINT STREQUAL "" OR NOT QM_UPDATE_PUBKEY STREQUAL "")
  # The values are written into a C++ string literal: only the characters they may hold pass.
  if(NOT QM_UPDATE_ENDPOINT MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+/latest\\.json$")
    message(FATAL_ERROR "QM_UPDATE_ENDPOINT must be an https address ending in /latest.json, got \"${QM_UPDATE_ENDPOINT}\"")
  endif()
  string(LENGTH "${QM_UPDATE_PUBKEY}" QM_UPDATE_PUBKEY_LENGTH)
  if(NOT QM_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT QM_UPDATE_PUBKEY_LENGTH EQUAL 152)
    message(FATAL_ERROR "QM_UPDATE_PUBKEY must be the 152-character base64 text of a minisign public-key file")
  endif()
  message(STATUS "Update channel: ${QM_UPDATE_ENDPOINT}")
else()
  message(STATUS "Update channel: none")
endif()
configure_file(${PROJECT_SOURCE_DIR}/config/update_channel.hpp.in ${QM_GENERATED}/config/update_channel.hpp @ONLY)

# --- Shell core: protocol, resolver, access grant, context (no toolkit) -------
# Every source of src/shell/ that app/CMakeLists.txt does not give to another library.
add_library(quillmoor-shell-core STATIC ${QM_SHELL_CORE_SOURCES} ${QM_GENERATED}/shell/window_icon.cpp)
target_include_directories(quillmoor-shell-core PUBLIC ${PROJECT_SOURCE_DIR} ${QM_GENERATED})
target_link_libraries(quillmoor-shell-core PUBLIC quillmoor-commands quillmoor-bridge-protocol PkgConfig::BROTLI Threads::Threads
                      PRIVATE PkgConfig::CURL PkgConfig::SODIUM TBB::tbb)

# --- The page: built by Vite, checked and compressed into the program ---------
file(GLOB_RECURSE QM_UI_INPUTS CONFIGURE_DEPENDS
  ${QM_UI_SOURCE}/src/*.ts ${QM_UI_SOURCE}/src/*.js ${QM_UI_SOURCE}/src/*.svelte ${QM_UI_SOURCE}/src/*.css)
list(FILTER QM_UI_INPUTS EXCLUDE REGEX "\\.test\\.ts$")
set(QM_UI_DIST ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${QM_UI_SOURCE} -DOUT_DIR=${QM_UI_DIST}
          -DSTAMP=${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp
          -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_table/build_page.cmake
  DEPENDS ${QM_UI_INPUTS} ${QM_UI_SOURCE}/index.html ${QM_UI_SOURCE}/vite.config.ts
          ${QM_UI_SOURCE}/package.json ${QM_UI_SOURCE}/package-lock.json ${QM_UI_SOURCE}/tsconfig.json
          ${QM_UI_SOURCE}/svelte.config.js
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_table/build_page.cmake
  COMMENT "Building the page with Vite"
  VERBATIM)

add_library(qm-asset-table-lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_table/dist_layout.cpp)
target_include_directories(qm-asset-table-lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_link_libraries(qm-asset-table-lib PUBLIC quillmoor-shell-core PkgConfig::SODIUM)
add_executable(qm-asset-table ${CMAKE_CURRENT_SOURCE_DIR}/tools/asset_table/main.cpp)
target_link_libraries(qm-asset-table PRIVATE qm-asset-table-lib)

add_custom_command(
  OUTPUT ${QM_GENERATED}/shell/asset_table_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_GENERATED}/shell
  COMMAND qm-asset-table ${QM_UI_DIST} ${QM_GENERATED}/shell/asset_table_data.cpp
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp qm-asset-table
  COMMENT "Embedding the page"
  VERBATIM)

add_library(quillmoor-embedded-assets STATIC ${QM_EMBEDDED_ASSETS_SOURCES} ${QM_GENERATED}/shell/asset_table_data.cpp)
target_link_libraries(quillmoor-embedded-assets PUBLIC quillmoor-shell-core)

# --- The toolkit backend and the program --------------------------------------
add_library(quillmoor-shell STATIC ${QM_SHELL_BACKEND_SOURCES})
target_link_libraries(quillmoor-shell PUBLIC quillmoor-shell-core PkgConfig::WEBKITGTK PkgConfig::GTK3)

add_executable(quillmoor ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(quillmoor PRIVATE quillmoor-shell quillmoor-embedded-assets)

# --- Tests ---------------------------------------------------------------------
if(QM_BUILD_TESTS)
  file(GLOB QM_SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/*_test.cpp)
  if(NOT QM_SHELL_TESTS)
    message(FATAL_ERROR "app/tests/shell/ holds no *_test.cpp: the shell's tests are missing")
  endif()
  # The updater's tests serve HTTPS on loopback with certificates made at test time.
  file(GLOB QM_SHELL_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/support/*.cpp)
  find_package(OpenSSL REQUIRED)
  add_executable(quillmoor-shell-tests ${QM_SHELL_TESTS} ${QM_SHELL_TEST_SUPPORT})
  target_include_directories(quillmoor-shell-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(quillmoor-shell-tests PRIVATE quillmoor-shell-core qm-asset-table-lib
                        stationeers-test-support GTest::gtest_main GTest::gmock
                        OpenSSL::SSL OpenSSL::Crypto PkgConfig::SODIUM TBB::tbb)
  qm_test_program(quillmoor-shell-tests ${QM_APP_TEST_PRECOMPILED_HEADERS})
  gtest_discover_tests(quillmoor-shell-tests DISCOVERY_TIMEOUT 60)

  # The real program under its own Xvfb: window, served page, one command.
  add_test(NAME shell.window_smoke
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/window_smoke.sh $<TARGET_FILE:quillmoor>
                   $<TARGET_FILE:qm-sample>)
  set_tests_properties(shell.window_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 90)
endif()
