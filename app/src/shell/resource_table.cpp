/*
 * Keeps shared objects under numeric ids with the type they were added as, and reads such ids from
 * a command's arguments. One mutex guards the map and the counter. A pointer handed out earlier
 * keeps its object alive after close.
 */
#include "shell/resource_table.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "commands/arguments.hpp"

namespace quillmoor::shell {

std::uint32_t ResourceTable::add_erased(std::shared_ptr<void> object, std::type_index type) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  objects_.emplace(rid, Entry{std::move(object), type});
  return rid;
}

std::shared_ptr<void> ResourceTable::get_erased(std::uint32_t rid, std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(rid);
  // The type check makes the static cast in get<T> valid; an unknown id and a wrong type look
  // alike to the caller.
  if (it == objects_.end() || it->second.type != type) return nullptr;
  return it->second.object;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<void> released;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(rid);
    if (it == objects_.end()) return false;
    // Were the object destroyed by erase, a destructor that uses this table would deadlock on
    // mutex_.
    released = std::move(it->second.object);
    objects_.erase(it);
  }
  // The object's destructor runs outside the lock.
  return true;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

stationeers::Result<std::uint32_t, std::string> resource_id_argument(Arguments& args, std::string_view key) {
  auto rid = args.value(key);
  if (!rid) return stationeers::unexpected(std::move(rid).error());
  const nlohmann::json& value = **rid;
  // Negative and fractional numbers fail too; 4294967295 passes, 4294967296 does not.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return stationeers::unexpected(
        args.invalid_args(key, "invalid type: " + describe_json_value(value) + ", expected u32"));
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::string invalid_resource_text(std::uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

}  // namespace quillmoor::shell
