// The accessibility bridge's own rules, without ATK: what each control is called and how it
// is reached, where it is, and the question that finds a bus without starting one.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "private/bus.h"
#include "private/model.h"
#include "support/process.h"

// Checks the bridge's helper functions in three groups: text, model and bus. The text tests run
// small tables of Windows strings through one function at a time. The model tests build controls
// and windows with the helpers Control, NoPrefix and Window, put them in a display::Scene and
// compare the tree that Describe returns; a placement test does the same for rectangles. The bus
// tests use real sockets, one served by a private dbus-daemon and one that accepts no request, and
// each cleans up what it started. No state passes from one test to the next.
extern char** environ;

namespace {

using namespace win31;
using a11y::detail::Role;

TEST(A11yText, MnemonicsAsReadAndAsKeyBindings) {
    struct Case {
        const char* text;
        const char* name;
        const char* binding;
    };
    // Name and binding come from the same string but differ in case: "&Next Word" keeps its N in
    // the name and gives a small n in the binding. In "Fish && &Chips" the pair collapses to one
    // ampersand and the search goes on to C. A last lone "&" is dropped, leaves the space before
    // it and yields an empty binding.
    const Case cases[] = {
        {"&Next Word", "Next Word", "<Alt>n"},
        {"Show on &Startup", "Show on Startup", "<Alt>s"},
        {"Fish && &Chips", "Fish & Chips", "<Alt>c"},  // "&&" is an ampersand, not a mnemonic
        {"&&Co", "&Co", ""},
        {"No mnemonic", "No mnemonic", ""},
        {"Trailing &", "Trailing ", ""},
        {"E&xit", "Exit", "<Alt>x"},
        {"&1 Item", "1 Item", "<Alt>1"},
        {"&\xE9t\xE9", "\xE9t\xE9", ""},  // no Latin-1 accelerator in GTK's <Alt>x form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a11y::detail::WithoutMnemonic(c.text), c.name) << c.text;
        EXPECT_EQ(a11y::detail::KeyBinding(c.text), c.binding) << c.text;
    }
}

TEST(A11yText, Windows1252BecomesUtf8) {
    EXPECT_EQ(a11y::detail::Utf8("\xA9 1993"), "\xC2\xA9 1993");
    // These bytes lie in 0x80-0x9F, where Windows-1252 differs from Latin-1: 0x80 is U+20AC, so
    // one byte becomes three. Copying the byte value as a code point would give a control
    // character instead.
    EXPECT_EQ(a11y::detail::Utf8("\x80\x92\x9C"), "\xE2\x82\xAC\xE2\x80\x99\xC5\x93");
    EXPECT_EQ(a11y::detail::Utf8("\x81"), "\xEF\xBF\xBD");  // no character there
}

// Fields not set here keep the defaults of ControlView, so a test sets just the states it is
// about. Every control gets the same rectangle, which means the model tests can't tell controls
// apart by place.
display::ControlView Control(const char* cls, display::ControlKind kind, const char* text,
                             int16_t id = -1) {
    display::ControlView c;
    c.cls = cls;
    c.kind = kind;
    c.text = text;
    c.id = id;
    c.rect = {100, 100, 160, 114};
    return c;
}

// Static text shown as it is, '&' and all.
display::ControlView NoPrefix(display::ControlView c) {
    // The parameter is a copy, so a control can be wrapped in place inside an initializer list.
    c.prefix = false;
    return c;
}

display::WindowView Window(display::WindowKind kind, std::vector<display::ControlView> controls) {
    display::WindowView w;
    // The handle is fixed, so a scene with two windows has to give one of them another, as the
    // help window below does with 9.
    w.hwnd = 7;
    w.kind = kind;
    w.caption = "French Lumwick 1.1";
    w.style = WS_POPUP | WS_CAPTION;
    w.captioned = w.dialogFrame = true;
    w.rect = {86, 125, 461, 334};
    w.controls = std::move(controls);
    return w;
}

TEST(A11yModel, EachControlKindHasItsRoleNameAndStates) {
    auto check = Control("BUTTON", display::ControlKind::CheckBox, "&Show on Startup", 105);
    check.checked = 1;
    auto def = Control("BUTTON", display::ControlKind::DefaultPushButton,
                       "&Order Registered Version", 102);
    // Being the default and having the focus are set separately from the control's kind; the
    // helper fills in neither.
    def.isDefault = true;
    def.focused = true;
    auto word = Control("EDIT", display::ControlKind::Edit, "Mot", 104);
    word.multiLine = true;
    // A disabled edit field still has to report its text and that it is multi-line, while
    // editable, focusable and clickable all turn false.
    word.enabled = false;
    display::Scene scene;
    // The order of this list is the order of the children checked below, from c[0] for the order
    // button to c[7] for the scroll bar. Inserting a control shifts the indexes after it.
    scene.windows.push_back(
        Window(display::WindowKind::Dialog,
               {def, Control("BUTTON", display::ControlKind::PushButton, "E&xit", 101), check,
                Control("STATIC", display::ControlKind::Text, "\xA9 1993 French Lumwick 1.1"),
                Control("STATIC", display::ControlKind::Frame, ""), word,
                Control("STATIC", display::ControlKind::Frame, ""),
                Control("SCROLLBAR", display::ControlKind::ScrollBar, "")}));
    scene.windows[0].active = true;
    const auto windows = a11y::detail::Describe(scene);
    // ASSERT leaves the test here if the count is wrong, so the indexing that follows can't run
    // past the end.
    ASSERT_EQ(windows.size(), 1u);
    const auto& w = windows[0];
    EXPECT_EQ(w.role, Role::Dialog);
    EXPECT_EQ(w.name, "French Lumwick 1.1");
    EXPECT_TRUE(w.active);
    ASSERT_EQ(w.children.size(), 8u);
    const auto& c = w.children;
    EXPECT_EQ(c[0].role, Role::PushButton);
    EXPECT_EQ(c[0].name, "Order Registered Version");
    EXPECT_TRUE(c[0].isDefault && c[0].focused && c[0].focusable && c[0].clickable);
    EXPECT_EQ(c[1].keyBinding, "<Alt>x");
    EXPECT_FALSE(c[1].isDefault);
    EXPECT_EQ(c[2].role, Role::CheckBox);
    EXPECT_TRUE(c[2].checkable && c[2].checked);
    EXPECT_EQ(c[3].role, Role::Label);
    EXPECT_EQ(c[3].name, "\xC2\xA9 1993 French Lumwick 1.1");
    EXPECT_EQ(c[4].role, Role::Panel);
    EXPECT_EQ(c[4].name, "");
    EXPECT_EQ(c[5].role, Role::Text);
    // An edit field's contents are expected in text, whereas buttons and labels carry theirs in
    // name.
    EXPECT_EQ(c[5].text, "Mot");
    EXPECT_TRUE(c[5].multiLine);
    EXPECT_FALSE(c[5].editable || c[5].enabled || c[5].focusable || c[5].clickable);
    EXPECT_EQ(c[6].role, Role::Panel);
    EXPECT_EQ(c[7].role, Role::ScrollBar);
    // Keys stay the same when only a state changes, so the bridge keeps its objects.
    scene.windows[0].controls[2].checked = 0;
    // The changed scene is described afresh while windows still holds the first result, so the two
    // keys really come from separate calls.
    const auto again = a11y::detail::Describe(scene);
    EXPECT_EQ(again[0].children[2].key, c[2].key);
    EXPECT_FALSE(again[0].children[2].checked);
}

TEST(A11yModel, WindowKindsAndTheirTexts) {
    display::Scene scene;
    auto box = Window(display::WindowKind::MessageBox,
                      {Control("STATIC", display::ControlKind::Icon, ""),
                       NoPrefix(Control("STATIC", display::ControlKind::Text, "Save && quit?")),
                       Control("BUTTON", display::ControlKind::DefaultPushButton, "OK", 1)});
    auto help = Window(
        display::WindowKind::Help,
        {NoPrefix(Control("STATIC", display::ControlKind::Text, "Title")),
         NoPrefix(Control("STATIC", display::ControlKind::Text, "The topic's text"))});
    // Both texts are STATIC controls of the same kind. With this flag the first is expected as a
    // Label, and the second, without it, as a Text.
    help.controls[0].systemFont = true;
    help.menuBar = {"&File"};
    // One rectangle for each title in menuBar; the two lists run in parallel.
    help.menuBarItems = {{90, 145, 120, 160}};
    help.minimized = true;
    help.hwnd = 9;
    scene.windows = {box, help};
    const auto w = a11y::detail::Describe(scene);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].role, Role::Alert);
    // The box's message is expected twice: as the description of the alert itself and as the text
    // of its second child.
    EXPECT_EQ(w[0].description, "Save && quit?");  // no prefix rule in a box's text
    EXPECT_EQ(w[0].children[0].role, Role::Icon);
    EXPECT_EQ(w[0].children[1].text, "Save && quit?");
    EXPECT_EQ(w[1].role, Role::Frame);
    EXPECT_TRUE(w[1].iconified);
    // The menu bar is not among the window's controls, yet it comes first in the tree, so the two
    // texts move to indexes 1 and 2.
    ASSERT_EQ(w[1].children.size(), 3u);
    EXPECT_EQ(w[1].children[0].role, Role::MenuBar);
    ASSERT_EQ(w[1].children[0].children.size(), 1u);
    EXPECT_EQ(w[1].children[0].children[0].role, Role::Menu);
    EXPECT_EQ(w[1].children[0].children[0].name, "File");
    EXPECT_EQ(w[1].children[0].children[0].keyBinding, "<Alt>f");
    EXPECT_EQ(w[1].children[1].role, Role::Label);  // the title
    EXPECT_EQ(w[1].children[2].role, Role::Text);   // the topic
    EXPECT_EQ(w[1].children[2].text, "The topic's text");
    // A minimised window's controls are not on the screen.
    EXPECT_FALSE(w[1].children[2].showing);
    // The two states are separate: visible stays true for a control that is not hidden itself,
    // even while its window is an icon.
    EXPECT_TRUE(w[1].children[2].visible);
}

TEST(A11yModel, PlacesOnTheScreenOrInTheWindow) {
    const display::Rect control{109, 169, 327, 257}, window{86, 125, 461, 334};
    struct Case {
        a11y::Placement p;
        bool relative;
        display::Rect want;
    };
    // A placement holds the host position, the scale and whether that position is known. With
    // scale 2 at 160,120 the left edge is 160 + 2 * 109 = 378. Relative to the window it is 2 *
    // (109 - 86) = 46, and the host position drops out. An unknown position gives the relative
    // answer even when the absolute one is asked for.
    const Case cases[] = {
        {{480, 360, 1, true}, false, {589, 529, 807, 617}},
        {{160, 120, 2, true}, false, {378, 458, 814, 634}},
        {{160, 120, 2, true}, true, {46, 88, 482, 264}},
        {{160, 120, 2, false}, false, {46, 88, 482, 264}},  // Wayland: the window's own
    };
    for (const Case& c : cases) {
        const display::Rect r = a11y::detail::HostRect(control, window, c.p, c.relative);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

// The session bus question against a real dbus-daemon: a name that is there, one that is
// not (and is not started: no such service exists on a private bus), and buses that are
// not there or never answer.
TEST(A11yBus, AsksTheSessionBusWhoOwnsAName) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    int out = -1;
    // With --nofork the daemon keeps the process id returned here, so the later kill and waitpid
    // reach it. It prints its address as one line, which is read byte by byte up to the newline.
    const pid_t daemon = testprocess::Spawn(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"}, &out);
    ASSERT_GT(daemon, 0);
    std::string address;
    char ch;
    while (read(out, &ch, 1) == 1 && ch != '\n') address += ch;
    close(out);
    // The address stays empty if the daemon ends before printing one.
    ASSERT_FALSE(address.empty());
    // The bus itself owns org.freedesktop.DBus, so a live bus must answer yes for it. The next
    // name has no owner here, which shows that no comes from an answer and not from a failed
    // connection.
    EXPECT_TRUE(a11y::detail::BusHasOwner(address, "org.freedesktop.DBus"));
    EXPECT_FALSE(a11y::detail::BusHasOwner(address, "org.a11y.Bus"));
    // An unreachable entry first: the next one of the list is tried.
    EXPECT_TRUE(
        a11y::detail::BusHasOwner("unix:path=/nonexistent/bus;" + address, "org.freedesktop.DBus"));
    kill(daemon, SIGTERM);
    // Waiting for the daemon to end makes sure nobody serves the address when it is asked again
    // below.
    waitpid(daemon, nullptr, 0);
    EXPECT_FALSE(a11y::detail::BusHasOwner(address, "org.freedesktop.DBus"));
    EXPECT_FALSE(a11y::detail::BusHasOwner("tcp:host=localhost,port=1", "org.a11y.Bus"));
    EXPECT_FALSE(a11y::detail::BusHasOwner("", "org.a11y.Bus"));
}

TEST(A11yBus, ASilentBusIsGivenUpWithinItsTime) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char path[] = "/tmp/a11y-bus-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    const std::string socketPath = std::string(path) + "/bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket listens but accept is not called. The kernel still lets a client connect, so the
    // question is sent and no reply comes; only the caller's own time limit can end the wait.
    ASSERT_EQ(listen(listener, 1), 0);
    // The steady clock doesn't jump when the system time is set, so the measured span is real.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a11y::detail::BusHasOwner("unix:path=" + socketPath, "org.a11y.Bus"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    close(listener);
    // Closing the socket leaves its file behind, and rmdir removes only an empty directory, so the
    // file has to go first.
    unlink(socketPath.c_str());
    rmdir(path);
}

}  // namespace
