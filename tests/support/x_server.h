// A test's own X server (Xvfb, one 1600 x 1200 screen), xdotool aimed at it, and a light
// window manager (openbox) when the test asks for one: the fixture of the real-window tests.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/process.h"

namespace childproc {

class XServerTest : public ::testing::Test {
protected:
    void TearDown() override { StopServer(); }

    // Skips the test without Xvfb or xdotool; fails it when the server does not start.
    void StartServer() {
        auto xvfb = FindProgram("Xvfb");
        xdotool_ = FindProgram("xdotool").value_or("");
        if (!xvfb || xdotool_.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        auto display = StartXvfb(*xvfb, "1600x1200x24", {}, &server_);
        ASSERT_TRUE(display) << "Xvfb did not start";
        display_ = *display;
    }
    // The window manager, then the server.
    void StopServer() {
        wm_.reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }
    // Kills the X server under the programs that show on it.
    void KillServer() {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    // The environment of a program on this server, SDL on X11.
    std::vector<std::string> Env(std::vector<std::string> more = {}) const {
        more.push_back("DISPLAY=" + display_);
        more.push_back("WAYLAND_DISPLAY=");
        more.push_back("SDL_VIDEODRIVER=x11");
        more.push_back("ASAN_OPTIONS=detect_leaks=0");  // X and SDL keep some for good
        return EnvironmentWith(more);
    }
    // Runs a program of the X tools to its end and gives its output.
    std::string Run(std::vector<std::string> args) const { return Child(args, Env()).Rest(); }
    std::string Xdo(std::vector<std::string> args) const {
        args.insert(args.begin(), xdotool_);
        return Run(args);
    }
    std::string WindowNamed(const std::string& name) const {
        std::string out = Xdo({"search", "--sync", "--onlyvisible", "--name", name});
        return out.substr(0, out.find('\n'));
    }

    // openbox on this server, once it has announced itself on the root window and answered
    // a request there; false when it, xprop or wmctrl is missing, or it did not answer.
    bool StartWindowManager() {
        auto openbox = FindProgram("openbox");
        auto xprop = FindProgram("xprop");
        auto wmctrl = FindProgram("wmctrl");
        if (!openbox || !xprop || !wmctrl) return false;
        wm_ = std::make_unique<Child>(std::vector<std::string>{*openbox, "--sm-disable"}, Env());
        auto rootSays = [&](const char* property, const std::string& value) {
            return Run({*xprop, "-root", property}).find(value) != std::string::npos;
        };
        if (!testprocess::Eventually(
                [&] { return rootSays("_NET_SUPPORTING_WM_CHECK", "window id"); }))
            return false;
        // openbox can fall asleep at the end of its start with events it has read and not
        // handled, a program's map request among them, until the next event wakes it. A
        // request it answers on the root window, sent again until it does, shows it past
        // that point: the desktop shown, then the windows again.
        for (const auto& [showing, answer] : {std::pair{"on", "= 1"}, std::pair{"off", "= 0"}}) {
            int polls = 0;
            if (!testprocess::Eventually([&] {
                    if (polls++ % 12 == 0) Run({*wmctrl, "-k", showing});
                    return rootSays("_NET_SHOWING_DESKTOP", answer);
                }))
                return false;
        }
        return true;
    }

    std::string xdotool_, display_;
    pid_t server_ = -1;
    std::unique_ptr<Child> wm_;
};

}  // namespace childproc
