#pragma once

// Tests of refused permissions: root ignores folder permissions, so such a
// test runs its body in a child process as an unprivileged user.

#include <functional>
#include <string>

namespace stationeers::testing {

// Runs `body` in a child as uid/gid 65534 when we are root (directly
// otherwise) and returns the text it gave; "<child failed>" when the child
// could not drop its privileges or did not end normally.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace stationeers::testing
