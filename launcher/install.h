// Installing the program into C:\KLW, and upgrading it there without undoing what its
// earlier starts did.
//
// C:\KLW\install.rec records what the launcher put in place: a line per file, its SHA-256
// and its name (the library's line is the expanded library's).  Without a record the
// installation is fresh: every file goes into C:\KLW, the 3-D library compressed, so the
// program's first start moves it into the system directory and registers itself.  With a
// record it is an upgrade: the library never goes into C:\KLW again; it is expanded
// straight into the system directory when that lacks it or holds the one an earlier
// installation shipped.  words.dat is the user's to edit: it is replaced only while it is
// still what an earlier installation shipped; an edited one stays, and the new list is put
// beside it as words.dat.new, with one line on standard error.
#pragma once

#include <string>
#include <vector>

#include "files.h"

namespace klw {

inline constexpr char kRecordName[] = "install.rec";
inline constexpr char kLibraryName[] = "ctl3dv2.dll";
inline constexpr char kWordsName[] = "words.dat";

struct ProgramFile {
    std::string name;  // klw.exe, words.dat, klw.hlp, ctl3dv2.dll (compressed)
    std::string data;
};

struct InstallOutcome {
    bool ok = false;
    bool fresh = false;
    std::vector<std::string> notices;  // lines for standard error, "klw: " in front
    std::string error;                 // when !ok
};

// Installs or upgrades; the caller holds the installation lock.
InstallOutcome InstallProgram(const Folder& program, const Folder& system,
                              const std::vector<ProgramFile>& files);

}  // namespace klw
