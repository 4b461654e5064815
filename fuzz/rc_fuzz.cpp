// The resource compiler's script parser on arbitrary text.  The input is a script, then
// (after a NUL) the bytes of an icon file the script may name as "fuzz.ico", so the .ico
// reader is driven too.  A bad script must be a CompileError and nothing worse; a script
// that compiles must give a blob that the program's own resource reader accepts, or the
// build would succeed and the program fail at start-up.
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "rc.h"
#include "user/resource.h"

namespace {

namespace fs = std::filesystem;
using win31::fuzz::Violated;

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Violated("cannot write a scratch file", path.string());
}

const fs::path& ScriptFolder() {
    static const fs::path folder = [] {
        fs::path f = win31::fuzz::ScratchFolder() / "rc";
        fs::create_directories(f);
        // A real icon beside the script, so that scripts naming it get past the ICON line.
        fs::copy_file(WIN31_ICON, f / "klw.ico", fs::copy_options::overwrite_existing);
        return f;
    }();
    return folder;
}

}  // namespace

WIN31_FUZZ_TARGET {
    win31::fuzz::InputCursor input(data, size);
    std::string_view script = input.String();
    std::string_view icon = input.Rest();
    const fs::path& folder = ScriptFolder();
    WriteFile(folder / "fuzz.rc", script);
    WriteFile(folder / "fuzz.ico", icon);

    std::vector<uint8_t> blob;
    try {
        rc::Script compiled = rc::CompileScript(folder / "fuzz.rc", {WIN31_INCLUDE});
        blob = rc::EncodeResources(compiled, "fuzz.rc");
    } catch (const rc::CompileError&) {
        return 0;
    }
    std::string why;
    if (!win31::user::res::ParseBlob(blob, &why))
        Violated("the resource reader refuses what the compiler wrote", why);
    return 0;
}
