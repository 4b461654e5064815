// The display's settings as the environment gives them, where a variable set to nothing
// counts as not set.
#pragma once

#include <cstdlib>

namespace win31::display {

// The value of the variable, or nullptr when it is unset or empty.
inline const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

}  // namespace win31::display
