// The program's XInternAtom in front of Xlib's: the atoms SDL asks for as it starts come
// from one round trip, and every answer is the server's own.  Xlib numbers each request it
// sends (XNextRequest), so an answer from its store of atoms sends none.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "support/x_server.h"

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

class Atoms : public childproc::XServerTest {
protected:
    void SetUp() override { StartServer(); }
    Connection Connect() const { return Connection(XOpenDisplay(display_.c_str())); }
    // The requests `ask` sent to the server.
    template <typename Ask>
    static unsigned long RequestsOf(Display* display, Ask ask) {
        const unsigned long before = XNextRequest(display);
        ask();
        return XNextRequest(display) - before;
    }
};

TEST_F(Atoms, SdlsAtomsComeAtOnceAndAreTheServers) {
    Connection sdl = Connect();
    Connection other = Connect();
    ASSERT_TRUE(sdl && other);
    Atom first = 0;
    EXPECT_GT(RequestsOf(sdl.get(), [&] { first = XInternAtom(sdl.get(), "WM_PROTOCOLS", False); }),
              1u);
    EXPECT_NE(first, Atom(None));
    // Asked at once with the first: in the store, and the same on any connection.
    for (const char* name : {"WM_PROTOCOLS", "_NET_WM_STATE", "XdndAware", "_NET_WORKAREA",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "WM_LOCALE_NAME"}) {
        SCOPED_TRACE(name);
        Atom atom = 0;
        EXPECT_EQ(RequestsOf(sdl.get(), [&] { atom = XInternAtom(sdl.get(), name, False); }), 0u);
        EXPECT_NE(atom, Atom(None));
        EXPECT_EQ(atom, XInternAtom(other.get(), name, True));
    }
    // Any other atom is the server's question, as before.
    EXPECT_EQ(RequestsOf(sdl.get(), [&] { XInternAtom(sdl.get(), "_KLW_TEST_ATOM", False); }), 1u);
    EXPECT_EQ(XInternAtom(sdl.get(), "_KLW_NO_SUCH_ATOM", True), Atom(None));
}

TEST_F(Atoms, OnlyAConnectionThatAsksForOneOfSdlsAtomsAsksForAll) {
    Connection display = Connect();
    ASSERT_TRUE(display);
    // Another library's first question (the accessibility bridge's), and one only if the
    // atom exists, are asked alone: nothing is made on the server for them.
    EXPECT_EQ(RequestsOf(display.get(), [&] { XInternAtom(display.get(), "AT_SPI_BUS", True); }),
              1u);
    EXPECT_EQ(
        RequestsOf(display.get(), [&] { XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", True); }),
        1u);
    EXPECT_GT(RequestsOf(display.get(), [&] { XInternAtom(display.get(), "UTF8_STRING", False); }),
              1u);
    EXPECT_EQ(RequestsOf(display.get(), [&] { XInternAtom(display.get(), "XdndDrop", False); }),
              0u);
}

}  // namespace
