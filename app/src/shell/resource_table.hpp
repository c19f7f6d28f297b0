#pragma once

// Native objects the shell keeps for the page under numeric ids, until the page
// releases them through "resources.close".

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>  // an id names an object of one type only

#include "stationeers/result.hpp"

namespace quillmoor {
class Arguments;
}

namespace quillmoor::shell {

class ResourceTable {
 public:
  // Keeps `object` and gives its id (ids start at 1 and are never reused).
  template <class T>
  std::uint32_t add(std::shared_ptr<T> object) {
    return add_erased(std::move(object), typeid(T));
  }
  // The object under `rid` when it is a T; null otherwise.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(get_erased(rid, typeid(T)));
  }
  // Releases the object; false when no object has that id.
  bool close(std::uint32_t rid);
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<void> object;
    std::type_index type;
  };
  std::uint32_t add_erased(std::shared_ptr<void> object, std::type_index type);
  std::shared_ptr<void> get_erased(std::uint32_t rid, std::type_index type) const;

  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Entry> objects_;
};

// The resource id under `key`: an unsigned 32-bit integer.
stationeers::Result<std::uint32_t, std::string> resource_id_argument(Arguments& args, std::string_view key);
// The failure of a call that names no resource of the kind it needs.
std::string invalid_resource_text(std::uint32_t rid);

}  // namespace quillmoor::shell
