// The 3-D controls library as the program meets it: loaded with dlopen into an executable
// that exports the platform, its entry points called with an instance, and the windows
// that instance creates afterwards drawn with the 3-D look (pixels of the desktop).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include "gdi/gdi.h"
#include "gdi/syscolors.h"
#include "private/sys_colors.h"
#include "support/temp_drive.h"
#include "user/user.h"

// The window system is linked whole, as the program links it, task start-up included.
int PASCAL WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

namespace {

namespace fs = std::filesystem;
namespace colors = win31::gdi::colors;
using EntryPoint = BOOL (*)(HINSTANCE);

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class Library3d : public ::testing::Test {
protected:
    void SetUp() override {
        trace_ = temp_ / "trace.txt";
        ::setenv("CTL3D_TRACE", trace_.c_str(), 1);
        module_ = ::dlopen(CTL3D_DLL, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << ::dlerror();
        for (auto [name, slot] : {std::pair{"Ctl3dRegister", &reg_},
                                  {"Ctl3dAutoSubclass", &auto_},
                                  {"Ctl3dUnregister", &unreg_}}) {
            *slot = reinterpret_cast<EntryPoint>(::dlsym(module_, name));
            ASSERT_NE(*slot, nullptr) << name;
        }
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = kInstance;
        wc.lpszClassName = "Ctl3dTestFrame";
        RegisterClass(&wc);
    }
    void TearDown() override {
        if (module_) ::dlclose(module_);
        ::unsetenv("CTL3D_TRACE");
    }

    // A top-level window of our instance with an edit field, a ticked check box and a
    // push button, as the program's dialog has them.
    HWND MakeWindow() {
        HWND w = CreateWindow("Ctl3dTestFrame", "Look",
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 40, 320, 200, 0,
                              0, kInstance, nullptr);
        CreateWindow("EDIT", "le mot", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 150, 40, w,
                     HMENU(104), kInstance, nullptr);
        HWND box = CreateWindow("BUTTON", "&Show", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 60,
                                150, 20, w, HMENU(105), kInstance, nullptr);
        SendMessage(box, BM_SETCHECK, 1, 0);
        CreateWindow("BUTTON", "&Exit", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 100, 80, 24, w,
                     HMENU(101), kInstance, nullptr);
        return w;
    }
    static const win31::display::WindowView* ViewOf(const win31::display::Scene& scene, HWND hwnd) {
        for (const auto& w : scene.windows)
            if (w.hwnd == hwnd) return &w;
        return nullptr;
    }
    std::string Trace() {
        std::ifstream in(trace_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static constexpr HINSTANCE kInstance = 0x2468;
    testdrive::TempDrive drive_{"ctl3d-test", testdrive::TempDrive::Layout::LeftForFirstUse};
    fs::path temp_ = drive_.Temp(), trace_;
    void* module_ = nullptr;
    EntryPoint reg_ = nullptr, auto_ = nullptr, unreg_ = nullptr;
};

TEST_F(Library3d, EntryPointsNeedARegisteredInstance) {
    EXPECT_EQ(auto_(kInstance), FALSE);  // not registered yet
    EXPECT_EQ(unreg_(kInstance), FALSE);
    EXPECT_EQ(reg_(0), FALSE);
    EXPECT_EQ(reg_(kInstance), TRUE);
    EXPECT_EQ(auto_(kInstance), TRUE);
    EXPECT_EQ(unreg_(kInstance), TRUE);
    const std::string t = Trace();
    EXPECT_NE(t.find("Ctl3dRegister 9320\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Ctl3dAutoSubclass 9320\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Ctl3dUnregister 9320\n"), std::string::npos) << t;
}

// Many instances at once: each is known until it is unregistered, and only once.
TEST_F(Library3d, EveryRegisteredInstanceIsKeptUntilItGoes) {
    constexpr int kMany = 37;
    for (int k = 1; k <= kMany; ++k) {
        ASSERT_EQ(reg_(HINSTANCE(k)), TRUE);
        ASSERT_EQ(reg_(HINSTANCE(k)), TRUE);  // twice is still one registration
    }
    for (int k = kMany; k >= 1; k -= 2) EXPECT_EQ(unreg_(HINSTANCE(k)), TRUE) << k;
    for (int k = 1; k <= kMany; ++k) {
        const bool kept = k % 2 == 0;
        EXPECT_EQ(auto_(HINSTANCE(k)), kept ? TRUE : FALSE) << k;
        EXPECT_EQ(unreg_(HINSTANCE(k)), kept ? TRUE : FALSE) << k;
        EXPECT_EQ(unreg_(HINSTANCE(k)), FALSE) << k;
    }
    EXPECT_EQ(reg_(kInstance), TRUE);  // the emptied registry takes new ones
    EXPECT_EQ(unreg_(kInstance), TRUE);
}

TEST_F(Library3d, UnloadingIsTraced) {
    ASSERT_EQ(::dlclose(module_), 0);
    module_ = nullptr;
    EXPECT_NE(Trace().find("unload"), std::string::npos);
}

TEST_F(Library3d, WindowsCreatedAfterAutoSubclassHaveTheLook) {
    HWND before = MakeWindow();
    ASSERT_EQ(reg_(kInstance), TRUE);
    ASSERT_EQ(auto_(kInstance), TRUE);
    HWND with3d = MakeWindow();
    ASSERT_EQ(unreg_(kInstance), TRUE);
    HWND after = MakeWindow();

    const win31::display::Scene scene = win31::user::CurrentScene();
    ASSERT_TRUE(ViewOf(scene, before) && ViewOf(scene, with3d) && ViewOf(scene, after));
    EXPECT_EQ(ViewOf(scene, before)->look, "plain");
    EXPECT_EQ(ViewOf(scene, with3d)->look, "3d");
    EXPECT_EQ(ViewOf(scene, after)->look, "plain");

    // Drawn alone on the desktop: the others are hidden.
    ShowWindow(before, SW_HIDE);
    ShowWindow(after, SW_HIDE);
    const win31::display::Scene shown = win31::user::CurrentScene();
    const auto* view = ViewOf(shown, with3d);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->controls.size(), 3u);
    win31::gdi::Surface s(shown.width, shown.height);
    win31::user::RenderDesktop(s);

    const auto& client = view->client;
    EXPECT_EQ(s.Pixel(client.right - 3, client.bottom - 3), colors::LightGray) << "the grey face";

    const auto& edit = view->controls[0].rect;  // sunken: grey, black; white inside; white below
    EXPECT_EQ(s.Pixel(edit.left, edit.top + 20), colors::Gray);
    EXPECT_EQ(s.Pixel(edit.left + 1, edit.top + 20), colors::Black);
    EXPECT_EQ(s.Pixel(edit.right - 4, edit.bottom - 4), colors::White);
    EXPECT_EQ(s.Pixel(edit.left + 20, edit.bottom - 1), colors::White);

    const auto& check = view->controls[1].rect;  // a sunken white box with a black tick
    const int boxTop = check.top + (check.height() - 13) / 2;
    EXPECT_EQ(s.Pixel(check.left, boxTop + 6), colors::Gray);
    EXPECT_EQ(s.Pixel(check.left + 2, boxTop + 2), colors::White);
    EXPECT_EQ(s.Pixel(check.left + 5, boxTop + 8), colors::Black);
    EXPECT_EQ(s.Pixel(check.right - 2, check.top + 1), colors::LightGray) << "grey behind the text";

    // A text that fills every line stands clear of the well: its two lines, then a margin of
    // two columns on either side and a row above, then ink.
    SetWindowText(GetDlgItem(with3d, 104), std::string(200, 'W').c_str());
    win31::gdi::Surface filled(shown.width, shown.height);
    win31::user::RenderDesktop(filled);
    const auto inkIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += filled.Pixel(x, y) == colors::Black;
        return n;
    };
    EXPECT_EQ(inkIn(edit.left + 2, edit.top + 2, edit.left + 4, edit.bottom - 2), 0)
        << "left margin";
    EXPECT_EQ(inkIn(edit.right - 4, edit.top + 2, edit.right - 2, edit.bottom - 2), 0)
        << "right margin";
    EXPECT_EQ(inkIn(edit.left + 2, edit.top + 2, edit.right - 2, edit.top + 3), 0) << "top margin";
    EXPECT_GT(inkIn(edit.left + 4, edit.top + 3, edit.left + 5, edit.bottom - 2), 0)
        << "text after it";

    const auto& button = view->controls[2].rect;  // raised: white above, grey below, grey face
    EXPECT_EQ(s.Pixel(button.left + 5, button.top + 1), colors::White);
    EXPECT_EQ(s.Pixel(button.left + 5, button.bottom - 2), colors::Gray);
    EXPECT_EQ(s.Pixel(button.left + 3, button.top + 4), colors::LightGray);
}

// The library paints in the system colours it is handed: under a scheme whose colours are
// all new, no pixel of the window keeps an old one, and the face, the wells, their edges and
// the ink each take their own.
TEST_F(Library3d, TheLookPaintsInTheSystemColours) {
    using K = win31::gdi::SysColor;
    win31::gdi::SysColors sch;
    for (size_t k = 0; k < sch.rgb.size(); ++k)
        sch.rgb[k] = win31::gdi::Rgb(int(11 * k + 3), int(250 - 7 * k), int(40 + 9 * k));
    ASSERT_EQ(reg_(kInstance), TRUE);
    ASSERT_EQ(auto_(kInstance), TRUE);
    HWND w = MakeWindow();
    SetFocus(GetDlgItem(w, 105));
    win31::user::detail::SetSystemColors(sch);
    const win31::display::Scene scene = win31::user::CurrentScene();
    win31::gdi::Surface s(scene.width, scene.height);
    win31::user::RenderDesktop(s);
    win31::user::detail::SetSystemColors({});
    ASSERT_EQ(unreg_(kInstance), TRUE);
    const auto* view = ViewOf(scene, w);
    ASSERT_TRUE(view && view->controls.size() == 3u && view->look == "3d");

    int outside = 0;
    for (int y = view->rect.top; y < view->rect.bottom; ++y)
        for (int x = view->rect.left; x < view->rect.right; ++x)
            outside += std::find(sch.rgb.begin(), sch.rgb.end(), s.Pixel(x, y)) == sch.rgb.end();
    EXPECT_EQ(outside, 0);
    const auto count = [&](const win31::gdi::Rect& r, win31::gdi::Color c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += s.Pixel(x, y) == c;
        return n;
    };
    const auto& client = view->client;
    EXPECT_EQ(s.Pixel(client.right - 3, client.bottom - 3), sch[K::ButtonFace]);
    const auto& edit = view->controls[0].rect;
    EXPECT_EQ(s.Pixel(edit.left, edit.top + 20), sch[K::ButtonShadow]);
    EXPECT_EQ(s.Pixel(edit.left + 1, edit.top + 20), sch[K::WindowFrame]);
    EXPECT_EQ(s.Pixel(edit.right - 4, edit.bottom - 4), sch[K::Window]);
    EXPECT_EQ(s.Pixel(edit.left + 20, edit.bottom - 1), sch[K::ButtonHilight]);
    EXPECT_GT(count(edit, sch[K::WindowText]), 20);
    const auto& check = view->controls[1].rect;
    EXPECT_GT(count(check, sch[K::WindowText]), 20) << "the tick, the text, the focus";
    const auto& button = view->controls[2].rect;
    EXPECT_EQ(s.Pixel(button.left + 5, button.top + 1), sch[K::ButtonHilight]);
    EXPECT_EQ(s.Pixel(button.left + 5, button.bottom - 2), sch[K::ButtonShadow]);
    EXPECT_GT(count(button, sch[K::ButtonText]), 10);
}

}  // namespace
