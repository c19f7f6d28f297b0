#include "commands/world_detail_commands.hpp"

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

#include "commands/save_commands.hpp"  // write_thing_type_counts_field

namespace quillmoor {

namespace json = stationeers::json;

namespace {

using stationeers::AtmosphereDetail;
using stationeers::ChipDetail;
using stationeers::DamageDetail;
using stationeers::HumanDetail;
using stationeers::RoomDetail;
using stationeers::ThingDetail;
using stationeers::WorldDetail;

void write_damage(std::string& out, const DamageDetail& damage) {
  json::JsonObject object(out);
  json::write_f64_field(object, "brute", damage.brute);
  json::write_f64_field(object, "burn", damage.burn);
  json::write_f64_field(object, "oxygen", damage.oxygen);
  json::write_f64_field(object, "hydration", damage.hydration);
  json::write_f64_field(object, "starvation", damage.starvation);
  json::write_f64_field(object, "toxic", damage.toxic);
  json::write_f64_field(object, "radiation", damage.radiation);
  json::write_f64_field(object, "stun", damage.stun);
  json::write_f64_field(object, "decay", damage.decay);
  json::end_json_object(object);
}

void write_human(std::string& out, const HumanDetail& human) {
  json::JsonObject object(out);
  json::write_text_field(object, "reference_id", human.reference_id);
  json::write_text_field(object, "prefab", human.prefab);
  json::write_text_field(object, "custom_name", human.custom_name);
  json::write_text_field(object, "owner_steam_id", human.owner_steam_id);
  json::write_text_field(object, "state", human.state);
  json::write_f64_field(object, "health_current", human.health_current);
  json::write_f64_field(object, "oxygenation", human.oxygenation);
  json::write_f64_field(object, "mood", human.mood);
  json::write_f64_field(object, "hygiene", human.hygiene);
  json::write_f64_field(object, "food_quality", human.food_quality);
  json::write_f64_field(object, "nutrition", human.nutrition);
  json::write_f64_field(object, "hydration", human.hydration);
  json::write_i32_field(object, "days_lived", human.days_lived);
  json::write_i32_field(object, "currency", human.currency);
  object.key("damage");
  write_damage(out, human.damage);
  json::end_json_object(object);
}

void write_chip(std::string& out, const ChipDetail& chip) {
  json::JsonObject object(out);
  json::write_text_field(object, "reference_id", chip.reference_id);
  json::write_text_field(object, "prefab", chip.prefab);
  json::write_text_field(object, "custom_name", chip.custom_name);
  json::write_text_field(object, "source_code", chip.source_code);
  json::write_i32_field(object, "line_count", chip.line_count);
  json::end_json_object(object);
}

void write_atmosphere(std::string& out, const AtmosphereDetail& atmosphere) {
  json::JsonObject object(out);
  json::write_text_field(object, "reference_id", atmosphere.reference_id);
  json::write_f64_field(object, "volume", atmosphere.volume);
  json::write_f64_field(object, "energy", atmosphere.energy);
  json::write_position_field(object, "position", atmosphere.position);
  json::write_text_field(object, "network_reference_id", atmosphere.network_reference_id);
  json::write_text_field(object, "thing_reference_id", atmosphere.thing_reference_id);
  write_gases_field(object, "gases", atmosphere.gases);
  json::end_json_object(object);
}

void write_thing(std::string& out, const ThingDetail& thing) {
  json::JsonObject object(out);
  json::write_text_field(object, "reference_id", thing.reference_id);
  json::write_text_field(object, "prefab", thing.prefab);
  json::write_text_field(object, "custom_name", thing.custom_name);
  json::write_text_field(object, "xsi_type", thing.xsi_type);
  json::write_text_field(object, "quantity", thing.quantity);
  json::write_text_field(object, "parent_reference_id", thing.parent_reference_id);
  json::write_text_field(object, "parent_slot_id", thing.parent_slot_id);
  json::write_position_field(object, "position", thing.position);
  json::write_opt_f64_field(object, "power_stored", thing.power_stored);
  json::write_opt_f64_field(object, "health_current", thing.health_current);
  json::write_text_field(object, "pipe_network_id", thing.pipe_network_id);
  json::end_json_object(object);
}

void write_room(std::string& out, const RoomDetail& room) {
  json::JsonObject object(out);
  json::write_text_field(object, "room_id", room.room_id);
  json::write_i32_field(object, "cell_count", room.cell_count);
  json::write_array_field(object, "cells", room.cells, [](std::string& text, const stationeers::RoomCell& cell) {
    text.push_back('[');
    json::write_i64(text, cell[0]);
    text.push_back(',');
    json::write_i64(text, cell[1]);
    text.push_back(',');
    json::write_i64(text, cell[2]);
    text.push_back(']');
  });
  json::end_json_object(object);
}

// The longest number text: -1.7976931348623157e+308.
constexpr std::size_t kLongestNumber = 24;

// Keys and punctuation of one record, measured on an empty one, with room for
// `numbers` numbers at their longest and the comma before the record.
template <class Record>
std::size_t record_frame(void (*write)(std::string&, const Record&), std::size_t numbers) {
  std::string out;
  write(out, Record{});
  return out.size() + 1 + numbers * kLongestNumber;
}

std::size_t gases_size(const std::vector<stationeers::GasAmount>& gases) {
  std::size_t size = 0;
  for (const stationeers::GasAmount& gas : gases) size += gas.name.size() + 6 + kLongestNumber;
  return size;
}

// A little more than the answer takes, so that its buffer is allocated once
// instead of growing by copies through every size up to it: each record's
// frame and its texts as they stand (a text with escapes may still grow it).
std::size_t answer_size_estimate(const WorldDetail& detail) {
  static const std::size_t human_frame = record_frame(write_human, 18);
  static const std::size_t chip_frame = record_frame(write_chip, 1);
  static const std::size_t atmosphere_frame = record_frame(write_atmosphere, 5);
  static const std::size_t thing_frame = record_frame(write_thing, 5);
  static const std::size_t room_frame = record_frame(write_room, 1);
  std::size_t size = 256;
  for (const HumanDetail& human : detail.humans) {
    size += human_frame + human.reference_id.size() + human.prefab.size() + human.custom_name.size() +
            human.owner_steam_id.size() + human.state.size();
  }
  for (const ChipDetail& chip : detail.chips) {
    size += chip_frame + chip.reference_id.size() + chip.prefab.size() + chip.custom_name.size() +
            chip.source_code.size();
  }
  for (const AtmosphereDetail& atmosphere : detail.atmospheres) {
    size += atmosphere_frame + atmosphere.reference_id.size() + atmosphere.network_reference_id.size() +
            atmosphere.thing_reference_id.size() + gases_size(atmosphere.gases);
  }
  for (const ThingDetail& thing : detail.things) {
    size += thing_frame + thing.reference_id.size() + thing.prefab.size() + thing.custom_name.size() +
            thing.xsi_type.size() + thing.quantity.size() + thing.parent_reference_id.size() +
            thing.parent_slot_id.size() + thing.pipe_network_id.size();
  }
  if (detail.planetary) size += gases_size(detail.planetary->gases);
  // A cell: three 32-bit integers of at most 11 characters, two commas, its brackets and the comma before it.
  constexpr std::size_t kCellSize = 3 * 11 + 5;
  for (const RoomDetail& room : detail.rooms) size += room_frame + room.room_id.size() + room.cells.size() * kCellSize;
  for (const stationeers::ThingTypeCount& count : detail.thing_type_counts) {
    size += count.type.size() + 6 + kLongestNumber;
  }
  return size;
}

// The things are most of a big world's answer. Their records are written in
// slices on the worker pool and joined in their order, so the text is the one
// a single pass writes; a few slices are in flight at once, so the extra
// memory stays a few megabytes however many things there are.
void write_things_field(json::JsonObject& object, const std::vector<ThingDetail>& things) {
  constexpr std::size_t kSlice = 2048;
  if (things.size() <= kSlice) {
    json::write_array_field(object, "things", things, write_thing);
    return;
  }
  object.key("things");
  std::string& out = object.out();
  out.push_back('[');
  std::size_t next = 0;
  const std::size_t in_flight = 2 * std::max(1u, std::thread::hardware_concurrency());
  tbb::parallel_pipeline(
      in_flight,
      tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                          [&](tbb::flow_control& control) -> std::size_t {
                                            if (next >= things.size()) {
                                              control.stop();
                                              return 0;
                                            }
                                            const std::size_t begin = next;
                                            next = std::min(things.size(), next + kSlice);
                                            return begin;
                                          }) &
          tbb::make_filter<std::size_t, std::string>(tbb::filter_mode::parallel,
                                                     [&](std::size_t begin) {
                                                       std::string part;
                                                       const std::size_t end = std::min(things.size(), begin + kSlice);
                                                       for (std::size_t i = begin; i < end; ++i) {
                                                         if (i != 0) part.push_back(',');
                                                         write_thing(part, things[i]);
                                                       }
                                                       return part;
                                                     }) &
          tbb::make_filter<std::string, void>(tbb::filter_mode::serial_in_order,
                                              [&](const std::string& part) { out += part; }));
  out.push_back(']');
}

void write_world_detail(std::string& out, const WorldDetail& detail) {
  json::JsonObject object(out);
  json::write_array_field(object, "humans", detail.humans, write_human);
  json::write_array_field(object, "chips", detail.chips, write_chip);
  json::write_array_field(object, "atmospheres", detail.atmospheres, write_atmosphere);
  write_things_field(object, detail.things);
  object.key("planetary");
  if (detail.planetary) {
    json::JsonObject planetary(out);
    write_gases_field(planetary, "gases", detail.planetary->gases);
    json::end_json_object(planetary);
  } else {
    out += "null";
  }
  json::write_array_field(object, "rooms", detail.rooms, write_room);
  write_thing_type_counts_field(object, "thing_type_counts", detail.thing_type_counts);
  json::end_json_object(object);
}

}  // namespace

void write_gases_field(json::JsonObject& object, std::string_view key,
                       const std::vector<stationeers::GasAmount>& gases) {
  json::write_array_field(object, key, gases, [](std::string& out, const stationeers::GasAmount& gas) {
    out.push_back('[');
    json::write_string(out, gas.name);
    out.push_back(',');
    json::write_f64(out, gas.amount);
    out.push_back(']');
  });
}

CommandResult serialize_world_detail(stationeers::Result<WorldDetail, std::string> outcome) {
  if (!outcome) return command_failure(std::move(outcome).error());
  std::string out = json::new_answer_buffer();
  out.reserve(answer_size_estimate(*outcome));
  write_world_detail(out, *outcome);
  return out;
}

CommandResult cmd_load_world_detail(const std::string& save_path) {
  auto detail = stationeers::load_world_detail(save_path);
  if (!detail) return serialize_world_detail(stationeers::unexpected(stationeers::to_string(detail.error())));
  return serialize_world_detail(std::move(detail).value());
}

}  // namespace quillmoor
