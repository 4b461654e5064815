// The system library loader: dlopen by soname, never dlclose.
#include "base/dynlib.h"

#include <dlfcn.h>

namespace win31::base {

Library Library::Open(const char* soname, Bind bind) {
    return Library(dlopen(soname, (bind == Bind::Lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL));
}

Library Library::Mapped(const char* soname) {
    return Library(dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD));
}

void* Library::Find(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace win31::base
