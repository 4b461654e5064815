// The login entry follows the task: whatever a program left on the run= and load= lines
// is what the next login starts, without waiting for the next start of `win`.
#include <cstdio>

#include "base/terminal.h"
#include "session/session.h"
#include "user/user.h"

namespace win31::user {

void SyncLoginEntry() {
    auto outcome = session::SyncAutostartAtExit();
    if (outcome.status == session::AutostartStatus::Failed)
        base::Diagnose("login entry: %s", outcome.detail.c_str());
}

}  // namespace win31::user
