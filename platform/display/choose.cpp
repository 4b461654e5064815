// Choosing a presenter: the one the environment asks for, else the best this place can
// show, and the fallback, said in one line, when the one chosen cannot start.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/terminal.h"
#include "base/text.h"
#include "display/presenter.h"
#include "private/environment.h"
#include "private/presenters.h"

namespace win31::display {

namespace {

// Where nothing can show a window, the program is still seen: as text.
std::unique_ptr<Presenter> Fallback(const char* wanted) {
    base::Diagnose("the %s display cannot start here; showing the program as text", wanted);
    return MakeTextPresenter();
}

// A line written while the terminal shows the desktop is wiped by it, so the line is said
// again once the terminal is given back.
class RepeatAfter final : public Presenter {
public:
    RepeatAfter(std::unique_ptr<Presenter> inner, std::string line)
        : inner_(std::move(inner)), line_(std::move(line)) {}
    ~RepeatAfter() override {
        inner_.reset();
        std::fputs(line_.c_str(), stderr);
    }
    std::string_view Name() const override { return inner_->Name(); }
    Event WaitEvent() override { return inner_->WaitEvent(); }
    void Present(const Scene& scene, const SceneRenderer& render) override {
        inner_->Present(scene, render);
    }

private:
    std::unique_ptr<Presenter> inner_;
    std::string line_;
};

std::unique_ptr<Presenter> WithNotice(std::unique_ptr<Presenter> p, const std::string& line) {
    std::fputs(line.c_str(), stderr);
    if (p->Name() != "tty") return p;
    return std::make_unique<RepeatAfter>(std::move(p), line);
}

// A display that cannot be reached (a forwarded X that is gone, say) still leaves the
// terminal the user typed in.
std::unique_ptr<Presenter> InsteadOfSdl() {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        if (auto p = MakeTtyPresenter())
            return WithNotice(std::move(p),
                              std::string(base::ProgramName()) +
                                  ": the sdl display cannot start here; using the terminal\n");
    }
    return Fallback("sdl");
}

// The SDL presenter, whose start runs beside the program's (PresenterStart): the first call
// that needs it waits for it there, and a start that fails gives way to InsteadOfSdl.  The
// first frame is drawn meanwhile and handed over, so the drawing too runs while the display
// is reached.
class StartingSdl final : public Presenter {
public:
    explicit StartingSdl(int scale) : start_(BeginSdlPresenter(scale)) {}
    ~StartingSdl() override {
        start_.reset();  // a start never finished is waited for and undone
    }

    // "sdl" for as long as the start runs: a caller that only asks whether anything is
    // shown does not wait for it.
    std::string_view Name() const override { return inner_ ? inner_->Name() : "sdl"; }
    Event WaitEvent() override { return Ready().WaitEvent(); }
    void Present(const Scene& scene, const SceneRenderer& render) override {
        if (inner_ || !render) {
            Ready().Present(scene, render);
            return;
        }
        gdi::Surface drawn(std::max(1, scene.width), std::max(1, scene.height));
        render(drawn, scene);
        if (auto* pixels = dynamic_cast<PixelPresenter*>(&Ready()))
            pixels->PresentDrawn(scene, std::move(drawn), render);
        else inner_->Present(scene, render);
    }

private:
    Presenter& Ready() {
        if (!inner_) {
            inner_ = start_->Finish();
            start_.reset();
            if (!inner_) inner_ = InsteadOfSdl();
        }
        return *inner_;
    }

    std::unique_ptr<PresenterStart> start_;
    std::unique_ptr<Presenter> inner_;
};


// 0 when unset; a value that is not a positive whole number is warned about and left out.
int ScaleFromEnv() {
    const char* s = Env("WIN31_SCALE");
    if (!s) return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end != 0 || v <= 0) {
        base::Diagnose("WIN31_SCALE '%s' is not a positive whole number; ignored", s);
        return 0;
    }
    return v > 64 ? 64 : int(v);
}

std::unique_ptr<Presenter> Make(const std::string& kind) {
    if (kind == "sdl") return std::make_unique<StartingSdl>(ScaleFromEnv());
    if (kind == "tty") {
        if (auto p = MakeTtyPresenter()) return p;
        return Fallback("tty");
    }
    if (kind == "text") return MakeTextPresenter();
    return MakeHeadlessPresenter("");
}

bool KnownKind(const std::string& kind) {
    return kind == "sdl" || kind == "tty" || kind == "text" || kind == "headless";
}

}  // namespace

std::unique_ptr<Presenter> CreatePresenter() {
    std::string kind;
    if (const char* wanted = Env("WIN31_DISPLAY")) {
        kind = base::Lower(wanted);
        // Said whatever the mode, a script's included: a misspelt setting is never silent.
        if (!KnownKind(kind)) {
            base::Diagnose("unknown WIN31_DISPLAY '%s' (sdl, tty, text or headless); choosing one",
                           wanted);
            kind.clear();
        }
    }
    if (const char* script = Env("WIN31_SCRIPT")) return MakeHeadlessPresenter(script);
    if (!kind.empty()) return Make(kind);
    if (Env("DISPLAY") || Env("WAYLAND_DISPLAY")) return Make("sdl");
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return Make("tty");
    return MakeTextPresenter();
}

}  // namespace win31::display
