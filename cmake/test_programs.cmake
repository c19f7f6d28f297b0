# How the test programs are built.
#
# Test code is compiled on every change and runs for seconds, so it is built
# for the speed of its build: without optimisation and with line tables only
# (enough for a failure's stack trace), and with the heavy headers that nearly
# every test includes precompiled once per program. The code under test (the
# core library, the command layer, the shell core) keeps the build type's
# optimisation; only the tests' own sources and their fixture writers change.

# Headers that nearly every test source includes; each is parsed once per
# test program instead of once per source.
set(QM_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <utility> <vector>)

# The command layer's and the shell's tests also speak JSON and capture logs.
set(QM_APP_TEST_PRECOMPILED_HEADERS ${QM_TEST_PRECOMPILED_HEADERS}
  <nlohmann/json.hpp> <spdlog/spdlog.h>)

# Test code: no optimisation, line tables.
set(QM_TEST_COMPILE_OPTIONS -O0 -g1)

# qm_test_program(TARGET HEADERS...): the settings above for one test program.
function(qm_test_program target)
  target_compile_options(${target} PRIVATE ${QM_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
