// Installing the program into C:\KLW, and upgrading it there without undoing what its
// earlier starts did.
//
// C:\KLW\install.rec records what the launcher put in place: a line per file, its SHA-256
// and its name (the library's line is the expanded library's), and beside it the identity
// (device, inode, size, mtime and ctime in ns) of the shipped file and of the installed
// copy.  While both identities still match, the file is taken to be as recorded and is
// neither read nor hashed; a file whose identity differs, or one the record does not know,
// is looked at in full, so a record left behind by an installation cut short names no file
// it does not describe.  Without a record the installation is fresh: every file goes into
// C:\KLW, the 3-D library compressed, so the program's first start moves it into the
// system directory and registers itself.  With a record it is an upgrade: the library
// never goes into C:\KLW again; it is expanded straight into the system directory when
// that lacks it or holds the one an earlier installation shipped.  words.dat is the
// user's to edit: it is replaced only while it is still what an earlier installation
// shipped; an edited one stays, and the new list is put beside it as words.dat.new, with
// one line on standard error.
//
// Every file is written whole beside its name first; then each is flushed and renamed into
// place, and install.rec comes last.  Programs are installed 0755 and data 0644, whatever
// mode the file they replace had.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "shipped.h"

namespace klw {

inline constexpr char kRecordName[] = "install.rec";
inline constexpr char kLibraryName[] = "ctl3dv2.dll";
inline constexpr char kWordsName[] = "words.dat";

struct InstallOutcome {
    bool ok = false;
    bool fresh = false;
    bool wrote = false;                // something was put in place
    std::vector<std::string> notices;  // lines for standard error, "klw: " in front
    std::string error;                 // when !ok
    int errorNumber = 0;               // the errno behind `error`, when there was one
};

// Installs or upgrades; the caller holds the installation lock.
InstallOutcome InstallProgram(const Folder& program, const Folder& system,
                              const std::vector<ShippedFile>& files);

// The version line of the record in `program`, or nullopt without a readable record.
std::optional<std::string> RecordedVersion(const Folder& program);

// Whether version `a` ("1.10") is older than `b` ("1.9"): compared number by number.
bool OlderVersion(const std::string& a, const std::string& b);

}  // namespace klw
