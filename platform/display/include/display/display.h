// display - what the desktop looks like to a presenter, the presenters themselves and the
// automation transcript, for those that need all three (the window system).  Each part has
// its own header: display/scene.h, display/presenter.h, display/transcript.h.
#pragma once

#include "display/presenter.h"
#include "display/scene.h"
#include "display/transcript.h"
