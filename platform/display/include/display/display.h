// display - the whole of the display service in one include.  Each part has a header of
// its own, for what needs only that part:
//   display/scene.h       what the desktop looks like to a presenter;
//   display/presenter.h   the presenters, choosing one, and the session's signals;
//   display/transcript.h  the events of the automation interface.
#pragma once

#include "display/presenter.h"
#include "display/scene.h"
#include "display/transcript.h"
