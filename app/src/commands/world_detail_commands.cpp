#include "commands/world_detail_commands.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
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

// Records written as JSON in slices on the worker pool and appended to `out`
// in their order, joined by commas: the text one pass over them writes. Only a
// few slices are in flight at once, so the records held beside the text stay
// a few megabytes however many there are, and whoever hands them on goes on
// while the pool writes. The records are copied into slices that are used
// again once written: their texts keep their buffers, so that handing on a
// record allocates nothing, and nothing allocated on one thread is freed on
// another.
template <class Record, void (*write)(std::string&, const Record&)>
class SliceWriter {
 public:
  explicit SliceWriter(std::string& out)
      : out_(out), in_flight_limit_(2 * static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()))) {}
  // After a failed read: the slices in flight are waited for and dropped. A
  // slice that failed (out of memory) ends the process here, by the fatal path.
  ~SliceWriter() noexcept {
    group_.cancel();
    group_.wait();
  }
  SliceWriter(const SliceWriter&) = delete;
  SliceWriter& operator=(const SliceWriter&) = delete;

  void add(const Record& record) {
    if (!open_) open_ = fresh_slice();
    Slice& slice = *open_;
    if (slice.count < slice.records.size()) {
      slice.records[slice.count] = record;
    } else {
      slice.records.push_back(record);
    }
    if (++slice.count == kSlice) launch();
  }

  // Writes the records still open and appends every slice.
  void finish() {
    if (open_) launch();
    group_.wait();
    append_written();
  }

 private:
  static constexpr std::size_t kSlice = 1024;

  struct Slice {
    std::vector<Record> records;  // the first `count` are the slice's
    std::size_t count = 0;
    bool first = false;  // holds the first record: no comma before it
    std::string text;
    std::atomic<bool> written{false};
  };

  std::unique_ptr<Slice> fresh_slice() {
    if (spare_.empty()) return std::make_unique<Slice>();
    std::unique_ptr<Slice> slice = std::move(spare_.back());
    spare_.pop_back();
    return slice;
  }

  void launch() {
    open_->first = !launched_;
    launched_ = true;
    Slice* const writing = open_.get();
    in_flight_.push_back(std::move(open_));
    group_.run([writing] {
      for (std::size_t i = 0; i < writing->count; ++i) {
        if (i != 0 || !writing->first) writing->text.push_back(',');
        write(writing->text, writing->records[i]);
      }
      writing->written.store(true, std::memory_order_release);
    });
    append_written();
    // The caller lends a hand when the pool falls behind (or has no other
    // thread): waiting runs the slices in flight here.
    if (in_flight_.size() > in_flight_limit_) {
      group_.wait();
      append_written();
    }
  }

  // The written slices at the front, in their order; each is then used again.
  void append_written() {
    while (!in_flight_.empty() && in_flight_.front()->written.load(std::memory_order_acquire)) {
      std::unique_ptr<Slice> slice = std::move(in_flight_.front());
      in_flight_.pop_front();
      out_ += slice->text;
      slice->text.clear();
      slice->count = 0;
      slice->written.store(false, std::memory_order_relaxed);
      spare_.push_back(std::move(slice));
    }
  }

  std::string& out_;
  const std::size_t in_flight_limit_;
  std::unique_ptr<Slice> open_;  // being filled, if any
  bool launched_ = false;
  std::deque<std::unique_ptr<Slice>> in_flight_;  // launched, not yet appended, oldest first
  std::vector<std::unique_ptr<Slice>> spare_;     // appended, to be filled again
  tbb::task_group group_;
};

// A list of records (consumed) as the value of the member `key`, written in slices.
template <class Record, void (*write)(std::string&, const Record&)>
void write_sliced_field(json::JsonObject& object, std::string_view key, std::vector<Record>& records) {
  object.key(key);
  std::string& out = object.out();
  out.push_back('[');
  SliceWriter<Record, write> writer(out);
  for (const Record& record : records) writer.add(record);
  writer.finish();
  records = {};
  out.push_back(']');
}

// A world's things, handed on by the reader as they end.
class ThingsWriter final : public stationeers::ThingDetailSink {
 public:
  explicit ThingsWriter(std::string& out) : slices_(out) {}
  void add(ThingDetail& thing) override { slices_.add(thing); }
  void finish() { slices_.finish(); }

 private:
  SliceWriter<ThingDetail, write_thing> slices_;
};

// The answer: its members around the things' records, which `things` holds
// already joined by commas. What stands before and after them is written into
// a small buffer of its own, and the records are not copied: that text goes in
// front of them, in the things' buffer, where doubling as it grew has mostly
// left room enough. The records are dropped once written, before the buffer
// might have to grow.
std::string write_world_detail(std::string things, WorldDetail detail) {
  std::string frame = json::new_answer_buffer();
  json::JsonObject object(frame);
  json::write_array_field(object, "humans", detail.humans, write_human);
  write_sliced_field<ChipDetail, write_chip>(object, "chips", detail.chips);
  write_sliced_field<AtmosphereDetail, write_atmosphere>(object, "atmospheres", detail.atmospheres);
  object.key("things");
  frame.push_back('[');
  const std::size_t before = frame.size();
  frame.push_back(']');
  object.key("planetary");
  if (detail.planetary) {
    json::JsonObject planetary(frame);
    write_gases_field(planetary, "gases", detail.planetary->gases);
    json::end_json_object(planetary);
  } else {
    frame += "null";
  }
  json::write_array_field(object, "rooms", detail.rooms, write_room);
  write_thing_type_counts_field(object, "thing_type_counts", detail.thing_type_counts);
  json::end_json_object(object);
  detail = WorldDetail{};

  things.reserve(things.size() + frame.size());
  things.insert(0, frame, 0, before);
  things.append(frame, before);
  return things;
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
  std::string things = json::new_answer_buffer();
  {
    SliceWriter<ThingDetail, write_thing> writer(things);
    for (const ThingDetail& thing : outcome->things) writer.add(thing);
    writer.finish();
  }
  outcome->things = {};
  return write_world_detail(std::move(things), std::move(outcome).value());
}

CommandResult cmd_load_world_detail(const std::string& save_path) {
  // The things are written as they are read; only the other records are kept
  // until the end.
  std::string things = json::new_answer_buffer();
  ThingsWriter writer(things);
  auto detail = stationeers::load_world_detail(save_path, writer);
  if (!detail) return command_failure(stationeers::to_string(detail.error()));
  writer.finish();
  return write_world_detail(std::move(things), std::move(detail).value());
}

}  // namespace quillmoor
