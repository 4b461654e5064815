// The login entry follows the task: whatever a program left on the run= and load= lines
// is what the next login starts, without waiting for the next start of `win`.
#include <cstdio>

#include "session/session.h"
#include "user/user.h"

namespace win31::user {

void SyncLoginEntry() {
    auto outcome = session::SyncAutostartAtExit();
    if (outcome.status == session::AutostartStatus::Failed)
        std::fprintf(stderr, "win31: login entry: %s\n", outcome.detail.c_str());
}

}  // namespace win31::user
