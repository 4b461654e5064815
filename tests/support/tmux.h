// A tmux server of the test's own, for the tests that drive a terminal program: start a
// command in a pane of a given size that stays after the command ends, send keys, read the
// screen and tmux's format variables.  The server goes with the object.
#pragma once

#include <string>

#include "process.h"

namespace testtmux {

class Server {
public:
    // `socket` names the server (tmux -L); one per test keeps parallel runs apart.
    explicit Server(std::string socket) : socket_(std::move(socket)) {}
    ~Server() { Run("kill-server"); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A tmux command line; what it printed.
    std::string Run(const std::string& args) const {
        return testprocess::Shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
    }
    // Starts `command` (a shell command, inside double quotes) in a new detached session of
    // `size` ("-x COLUMNS -y ROWS"); remain-on-exit keeps the pane after the command ends,
    // so its terminal can be inspected.
    void Start(const std::string& command, const std::string& size = "-x 100 -y 40") const {
        Run("-f /dev/null new-session -d " + size + " \"" + command +
            "\" \\; set-option remain-on-exit on");
    }
    std::string Screen() const { return Run("capture-pane -p"); }
    void Send(const std::string& keys) const { Run("send-keys " + keys); }
    // A format variable of the pane (cursor_x, pane_dead, ...), without the line end.
    std::string Flag(const std::string& name) const {
        std::string v = Run("display-message -p '#{" + name + "}'");
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }

private:
    std::string socket_;
};

}  // namespace testtmux
