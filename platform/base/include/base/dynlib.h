// base/dynlib - the one loader of the system's shared libraries that the platform uses only
// when it needs them (SDL2, X11, libpng, FreeType, fontconfig, ncurses, ATK), found by their
// soname in the system's library path.  Modules of ours never come through here: they are
// loaded from a descriptor the trust rule checked (kernel's LoadLibrary).
//
// A library, once mapped, stays mapped for the life of the process: what is taken from it
// (types, threads, callbacks, faces) may outlive any point at which it could be closed.
// Nothing here throws.
#pragma once

#include <cstddef>

namespace win31::base {

// One symbol wanted from a library: the slot it goes into, typed as the caller uses it (a
// function pointer, or a pointer to a variable), and its name.
template <typename T>
struct Symbol {
    Symbol(T& wanted, const char* symbolName) : slot(wanted), name(symbolName) {}
    T& slot;
    const char* name;
};

class Library {
public:
    // When the library's own references are bound: all at once as it is mapped, or each as
    // it is first called (as for a program linked with it, much cheaper for a large library
    // with many below it).
    enum class Bind { Now, Lazy };

    // Maps the library by soname, keeping its symbols out of the global scope; an empty
    // Library when it cannot be mapped.
    static Library Open(const char* soname, Bind bind = Bind::Now);
    // Only finds a library the process has mapped already; never maps one (so asking costs
    // nothing where the library is not in use).  Empty when it is not mapped.
    static Library Mapped(const char* soname);

    explicit operator bool() const { return handle_ != nullptr; }

    // Fills every slot, or none: true when each symbol was found; on false (or from an empty
    // Library) every slot is left as it was.
    template <typename... T>
    bool Take(Symbol<T>... wanted) const {
        void* found[sizeof...(T)] = {Find(wanted.name)...};
        for (void* f : found)
            if (!f) return false;
        size_t k = 0;
        ((wanted.slot = reinterpret_cast<T>(found[k++])), ...);
        return true;
    }

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* Find(const char* name) const;  // nullptr when missing or the library is empty
    void* handle_ = nullptr;
};

}  // namespace win31::base
