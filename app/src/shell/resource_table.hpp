#pragma once

// Native objects the shell keeps for the page under numeric ids, until the page
// releases them through "resources.close".

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quillmoor::shell {

class ResourceTable {
 public:
  // Keeps `object` and gives its id (ids start at 1 and are never reused).
  std::uint32_t add(std::shared_ptr<void> object);
  std::shared_ptr<void> get(std::uint32_t rid) const;
  // Releases the object; false when no object has that id.
  bool close(std::uint32_t rid);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> objects_;
};

}  // namespace quillmoor::shell
