#include "stationeers/install/recipes.hpp"

#include <charconv>  // to_chars: shortest round-trip digits, locale-free
#include <cmath>
#include <system_error>
#include <utility>

#include "detail/file_descriptor.hpp"  // read_limits
#include "stationeers/file_io.hpp"
#include "stationeers/install/install_root.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"
#include "stationeers/xml/tokenizer.hpp"
#include "xml/decoded_text.hpp"
#include "xml/reading_pass.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReservedRecipes = 800;
constexpr double kOpenEndedStop = 99999.0;
constexpr std::string_view kKitPrefix = "ItemKit";
constexpr std::string_view kGreaterOrEqual = "\xE2\x89\xA5";  // U+2265
constexpr std::string_view kEnDash = "\xE2\x80\x93";          // U+2013

// Anything else (a folder, a pipe, a device) is left alone: a pipe or a device
// would block the read or never end it.
bool is_readable_kind(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_regular_file(status);
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

class RecipeFileReader {
 public:
  RecipeFileReader(std::string_view bytes, std::string_view fabricator, std::uint32_t& next_id,
                   std::vector<Recipe>& recipes)
      : tokenizer_(bytes), fabricator_(fabricator), next_id_(next_id), recipes_(recipes) {}

  // However the pass ends (its end, or an XML error), the file ends with it and
  // the recipe being built is dropped.
  void run() { (void)xml::run_reading_pass(tokenizer_, *this); }

  bool on_start(const xml::Event& event) {
    const std::string_view name = event.name;
    if (name == "RecipeData") {
      begin_recipe();
    } else if (!in_recipe_data_) {
      // Outside RecipeData nothing counts.
    } else if (name == "Recipe") {
      in_recipe_ = true;
    } else if (!in_recipe_) {
      if (name == "PrefabName") current_ = name;
    } else if (name == "Mix" || name == "RequiredMix") {
      open_gas_group(name, event.attributes);
    } else if (name == "Temperature" || name == "Pressure") {
      open_group(Group::Range, name);
      start_.reset();
      stop_.reset();
    } else if (group_ != Group::None) {
      child_ = name;
    } else {
      current_ = name;
    }
    return true;
  }

  // A self-closing Mix, RecipeData or PrefabName does nothing at all.
  bool on_empty(const xml::Event&) { return true; }

  void on_end(std::string_view name) {
    if (name == "Recipe") {
      in_recipe_ = false;
    } else if (name == "RecipeData") {
      end_recipe();
    } else if (group_ != Group::None && name == group_name_) {
      close_group();
    } else if (!child_.empty() && name == child_) {
      child_ = {};
    } else {
      current_ = {};
    }
  }

  void on_text(std::string_view raw) {
    const std::string_view text = xml::trim_unicode_white_space(xml::decode_text(raw, scratch_));
    if (group_ != Group::None && !child_.empty()) {
      group_text(text);
      return;
    }
    if (current_.empty()) return;
    if (!in_recipe_) {
      // A failed decoding gives the empty text, which empties the output.
      if (current_ == "PrefabName") output_.assign(text);
      return;
    }
    if (current_ == "Time") {
      time_ = xml::parse_f64(text);
    } else if (current_ == "Energy") {
      energy_ = xml::parse_f64(text);
    } else if (current_ == "Reagents" || current_ == "RequiresOpenSlot") {
      // Their own text is no ingredient.
    } else if (const std::optional<double> quantity = xml::parse_f64(text); quantity && *quantity != 0.0) {
      // The game's files list every element a recipe could take, most of them
      // at 0: an amount of 0 is no ingredient.
      ingredients_.push_back(Ingredient{xml::lossy_utf8(current_), *quantity});
    }
  }

 private:
  enum class Group : std::uint8_t { None, Gas, Range };

  void begin_recipe() {
    // The current element, an open group and its child carry over.
    output_.clear();
    ingredients_.clear();
    conditions_.clear();
    time_.reset();
    energy_.reset();
    in_recipe_ = false;
    in_recipe_data_ = true;
  }

  void end_recipe() {
    if (!output_.empty()) {
      const bool kit = output_.starts_with(kKitPrefix);
      recipes_.push_back(Recipe{next_id_, std::string(fabricator_), std::move(output_), std::move(ingredients_),
                                time_, energy_, std::move(conditions_), kit});
      ++next_id_;
    }
    output_.clear();
    ingredients_.clear();
    conditions_.clear();
    in_recipe_ = false;
    in_recipe_data_ = false;
  }

  void open_group(Group group, std::string_view name) {
    group_ = group;
    group_name_ = name;
  }

  void open_gas_group(std::string_view name, std::string_view attributes) {
    open_group(Group::Gas, name);
    gas_items_.clear();
    rule_label_.clear();
    // A malformed attribute is stepped over. A second Rule is such a case (a
    // repeated name), so the first one counts.
    xml::AttributeIterator attributes_it(attributes);
    xml::Attribute attribute;
    for (;;) {
      if (attributes_it.next(attribute)) {
        if (attribute.name == "Rule") rule_label_ = xml::lossy_utf8(attribute.value);
      } else if (attributes_it.has_error()) {
        attributes_it.skip_malformed();
      } else {
        break;
      }
    }
  }

  void group_text(std::string_view text) {
    if (group_ == Group::Gas) {
      if (const std::optional<double> quantity = xml::parse_f64(text)) {
        gas_items_.push_back(GasItem{xml::lossy_utf8(child_), *quantity});
      }
    } else if (child_ == "Start") {
      start_ = xml::parse_f64(text);
    } else if (child_ == "Stop") {
      stop_ = xml::parse_f64(text);
    }
  }

  void close_group() {
    if (group_ == Group::Gas) {
      if (!gas_items_.empty()) {
        const std::string_view label = rule_label_.empty() ? std::string_view("Mix") : std::string_view(rule_label_);
        conditions_.push_back(std::string(label) + ": " + join_texts(format_mix_items(gas_items_), ", "));
      }
    } else if (start_ && stop_) {
      const bool temperature = group_name_ == "Temperature";
      conditions_.push_back(format_range_condition(temperature ? "Temp" : "Pressure", *start_, *stop_,
                                                   temperature ? "K" : "kPa"));
    }
    group_ = Group::None;
    group_name_ = {};
    child_ = {};
  }

  xml::Tokenizer tokenizer_;
  std::string_view fabricator_;
  std::uint32_t& next_id_;
  std::vector<Recipe>& recipes_;

  bool in_recipe_data_ = false;
  bool in_recipe_ = false;
  // Names are views of the file's bytes, which outlive the reader.
  std::string_view current_;
  Group group_ = Group::None;
  std::string_view group_name_;
  std::string_view child_;  // the innermost element opened inside the open group
  std::vector<GasItem> gas_items_;
  std::string rule_label_;
  std::optional<double> start_;
  std::optional<double> stop_;

  std::string output_;
  std::optional<double> time_;
  std::optional<double> energy_;
  std::vector<Ingredient> ingredients_;
  std::vector<std::string> conditions_;
  std::string scratch_;
};

}  // namespace

std::vector<Recipe> load_recipes(const fs::path& install_root) {
  std::vector<Recipe> recipes;
  const std::optional<fs::path> data = streaming_data_dir(install_root);
  if (!data) return recipes;
  recipes.reserve(kReservedRecipes);
  std::uint32_t next_id = 0;
  for (const FabricatorFile& fabricator : kFabricatorTable) {
    const fs::path file = join_path(*data, std::string(fabricator.file_key) + ".xml");
    if (!is_readable_kind(file)) continue;
    auto bytes = read_whole_file(file, detail::read_limits::kRecipeXml);
    if (!bytes) continue;
    detail::read_recipe_file(*bytes, fabricator.display_name, next_id, recipes);
  }
  return recipes;
}

std::string format_range_condition(std::string_view label, double start, double stop, std::string_view unit) {
  std::string out(label);
  out += ' ';
  if (stop >= kOpenEndedStop) {
    out += kGreaterOrEqual;
    out += ' ';
    out += detail::recipe_number_text(start);
  } else {
    out += detail::recipe_number_text(start);
    out += kEnDash;
    out += detail::recipe_number_text(stop);
  }
  out += ' ';
  out += unit;
  return out;
}

std::vector<std::string> format_mix_items(const std::vector<GasItem>& items) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const GasItem& item : items) {
    if (item.quantity == 1.0) {
      texts.push_back(item.name);
    } else {
      texts.push_back(item.name + " " + detail::recipe_number_text(item.quantity));
    }
  }
  return texts;
}

namespace detail {

std::string recipe_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const double whole = std::round(value);
  if (std::fabs(value - whole) < 1e-9) {
    // 2^63 is the first double beyond the 64-bit range; the cast below would
    // be undefined there.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (whole >= kTwoTo63) return "9223372036854775807";
    if (whole < -kTwoTo63) return "-9223372036854775808";
    return std::to_string(static_cast<std::int64_t>(whole));  // -0.0 gives 0
  }
  // Not whole, so below 2^53 in size and at least 1e-9 from a whole number:
  // the plain form has at most 17 significant digits and few leading zeros.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "NaN";  // cannot happen for such a value
  return std::string(buffer, end);
}

void read_recipe_file(std::string_view bytes, std::string_view fabricator, std::uint32_t& next_id,
                      std::vector<Recipe>& recipes) {
  RecipeFileReader(bytes, fabricator, next_id, recipes).run();
}

}  // namespace detail
}  // namespace stationeers
