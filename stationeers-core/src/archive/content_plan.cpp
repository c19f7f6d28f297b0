/*
 * Picks an entry's Deflate route from the form of its content, weighing size only for bytes in
 * memory.
 */
#include "archive/content_plan.hpp"

#include "archive/save_thresholds.hpp"  // kParallelDeflateBytes

namespace stationeers::detail {

DeflateWay plan(const NewEntry& entry) {
  switch (entry.form()) {
    case ContentForm::Deflated:
      return DeflateWay::Held;
    case ContentForm::FromSave:
      return DeflateWay::AsRead;
    case ContentForm::InMemory:
      break;
  }
  // Only for this form is `bytes` the content, so its size can decide.
  return entry.bytes.size() < kParallelDeflateBytes ? DeflateWay::ByZipWriter : DeflateWay::OnAllCoresFirst;
}

}  // namespace stationeers::detail
