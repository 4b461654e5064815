// The resource reader on arbitrary blobs.  Blobs come from the build, but a damaged one
// must be refused with a reason and never read outside its bounds, as its contract says.
#include <string>

#include "fuzz_support.h"
#include "user/resource.h"

WIN31_FUZZ_TARGET {
    std::string why;
    if (!win31::user::res::ParseBlob({data, size}, &why) && why.empty())
        win31::fuzz::Violated("a blob was refused without a reason");
    return 0;
}
