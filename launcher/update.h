// Bringing an installation on drive C: up to date: what the launcher does at every start
// and what `win` does before it starts a program an installation recorded, by the same
// code and the same rules (install.h).  Cheap when nothing changed: the files are only
// looked at (stat), never read.  Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "install.h"
#include "shipped.h"

namespace klw {

struct Update {
    InstallOutcome installed;
    Folder program;       // the installation's folder, open when it could be had
    bool usable = false;  // the drive and the folder could be had at all
    std::string problem;  // when !usable: one line, "klw: " in front
};

// Installs or upgrades the folder `dosFolder` ("C:\KLW") of drive C: from `files`, under
// the lock install.lck in it.  The folder is made when missing if `make`.
Update UpdateInstallation(const std::string& dosFolder, const std::vector<ShippedFile>& files,
                          bool make);

// What `win` does before it starts `hostProgram`: when it is the klw.exe of a folder of
// drive C: with an install record whose version is not newer than ours, that folder is
// brought up to date from the files beside this program.  Lines for standard error come
// back (the reason of a failed update among them); nothing is started.
std::vector<std::string> UpdateBeforeStart(const std::string& hostProgram);

}  // namespace klw
