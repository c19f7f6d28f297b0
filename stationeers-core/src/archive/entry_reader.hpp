#pragma once

// Reading one opened ZIP entry whole, shared by the save reader and the save
// writer (which reads every entry it keeps).

#include <zip.h>

#include <cstdint>
#include <string>

#include "stationeers/result.hpp"

namespace stationeers::detail {

// Reads `entry` to its end (the ZIP reader checks the CRC-32 there). The
// recorded size only sizes the first reservation, capped; an entry yielding
// more than `max_bytes` fails with "entry is larger than {max_bytes} bytes".
// The error text is the ZIP reader's description otherwise.
Result<std::string, std::string> read_open_entry(zip_file_t* entry, std::uint64_t recorded, std::uint64_t max_bytes);

}  // namespace stationeers::detail
