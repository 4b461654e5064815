// How the profile functions read a file, open to the white-box tests.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace win31::kernel::detail {

// The read(2) every profile read goes through.  Tests put one in its place that fails part
// of the way through a file; nullptr puts read(2) back.
using ProfileReadCall = ssize_t (*)(int fd, void* buffer, size_t size);
void SetProfileReadForTests(ProfileReadCall call);

}  // namespace win31::kernel::detail
