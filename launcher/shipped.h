// The files a launcher or `win` installs from: beside it in the build tree (klw.exe and
// dist/), or below the prefix it is installed in (lib/french-lumwick for the binary ones,
// share/french-lumwick for the data; a first name found wins).  They are found by their
// names and identities alone; a file is read only when an installation needs its bytes.
// Nothing here throws.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace klw {

// Where a file is on the disk and which version of it: what stat says of it.  Two
// identities that agree name the same bytes unless someone set the clock back on purpose.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& info);

struct ShippedFile {
    std::string name;  // klw.exe, words.dat, klw.hlp, ctl3dv2.dll (compressed)
    std::string path;  // host path
    mutable Identity identity;
    // The bytes, read on first use; nullptr when they cannot be had.  The program and the
    // library run as the user's own code once installed, so they are read only when they
    // pass the trust rule and still have the identity they were found with; a refusal is
    // kept in `refusal`.
    const std::string* Data() const;
    mutable std::string refusal;
    bool code = false;  // klw.exe and the library

private:
    mutable bool loaded_ = false;
    mutable std::optional<std::string> data_;
};

// klw.exe first, then the others in the order found; nullopt when there is no klw.exe or
// nothing beside it.
std::optional<std::vector<ShippedFile>> FindShippedFiles(const std::string& selfDir);

// The folder of the running program.
std::string SelfDirectory();

}  // namespace klw
