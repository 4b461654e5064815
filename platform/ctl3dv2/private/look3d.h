// look3d - the "3d" look: dialogs and message boxes on a grey face, with sunken edit
// fields and frames, raised push buttons and 3-D check boxes.  Drawn through the window
// system's look hook; shared by the library and the test variants of it.
#pragma once

#include "user/user.h"

namespace win31::ctl3d {

extern const Win31Look kLook3d;

}  // namespace win31::ctl3d
