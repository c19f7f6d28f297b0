/*
 * Sets up spdlog with two loggers that share one standard error sink: the default one, and a clone
 * registered under kLibraryModule, which library_log() looks up by name. Levels start at errors
 * only, then the environment filter adjusts them.
 */
#include "state/logging.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace quillmoor {

namespace {

spdlog::color_mode color_mode_from_env() {
  const char* style = std::getenv("QUILLMOOR_LOG_STYLE");
  std::string_view value = style ? style : "auto";
  if (value == "always") return spdlog::color_mode::always;
  if (value == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

}  // namespace

void configure_logging() {
  static bool configured = false;
  if (configured) return;
  // Set before the attempt, so a failed installation is not tried again.
  configured = true;
  try {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from_env());
    auto logger = std::make_shared<spdlog::logger>("quillmoor", std::move(sink));
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
    spdlog::set_default_logger(logger);
    spdlog::register_logger(logger->clone(std::string(kLibraryModule)));
    // Changes every registered logger, so it comes after both are registered and before the
    // filter, whose levels it would otherwise overwrite.
    spdlog::set_level(spdlog::level::err);
    if (const char* filter = std::getenv("QUILLMOOR_LOG"); filter && *filter) {
      spdlog::cfg::helpers::load_levels(filter);
    }
  } catch (...) {
    // Without a logger the program runs silently.
  }
}

spdlog::logger& library_log() {
  // The registry keeps the logger alive for the whole process.
  if (auto logger = spdlog::get(std::string(kLibraryModule))) return *logger;
  return *spdlog::default_logger_raw();
}

}  // namespace quillmoor
