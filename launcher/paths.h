// Where the launcher's user and files are: the folder it was started in, and whether it
// runs from a build tree.  Nothing here throws.
#pragma once

#include <string>

namespace klw {

// The program runs in C:\KLW, so what the user named relative to the folder klw was started
// in would be looked for there.  Makes a relative WIN31_SCRIPT, WIN31_TRANSCRIPT and
// WIN31_ROOT absolute against that folder, and names the folder in WIN31_START_DIR, against
// which the program takes a relative screenshot path.  Left as they are when the folder
// cannot be known.
void AnchorRelativePaths();

// A launcher beside klw.exe runs from the build tree, never from an installation (which
// keeps klw.exe below lib/), and a build tree is never what a login starts.
bool IsBuildTree(const std::string& selfDirectory);

// After a run from the build tree: one line when the run= or load= line names the program
// while no login entry of ours for this drive would start it.
void SayBuildTreeIsNotRegistered();

}  // namespace klw
