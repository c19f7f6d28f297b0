#include "shell/resource_table.hpp"

namespace quillmoor::shell {

std::uint32_t ResourceTable::add(std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  objects_.emplace(rid, std::move(object));
  return rid;
}

std::shared_ptr<void> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(rid);
  return it == objects_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<void> released;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(rid);
    if (it == objects_.end()) return false;
    released = std::move(it->second);
    objects_.erase(it);
  }
  // The object's destructor runs outside the lock.
  return true;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

}  // namespace quillmoor::shell
