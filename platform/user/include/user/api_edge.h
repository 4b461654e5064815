// The edge between the program's C-style code and the platform's C++.  The program's
// callers cannot unwind, so a C++ exception (memory exhausted, a length error) must not
// leave a WINAPI function: it would end the task without a word.  Each entry runs its body
// through Guarded, which turns any exception into the value the function returns when it
// fails.
#pragma once

#include <type_traits>
#include <utility>

namespace win31 {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace win31
