// The ATK side: one accessible object for the task, one for each top-level window and one
// for each of its controls, kept in step with the scenes the window system publishes.
//
// Compiled against the ATK and GLib headers but linked against neither: every function is
// taken with dlsym from the libraries opened by soname once a bus was found, so that a
// start without one maps nothing of them, and klw.exe runs where they are not installed.
// For that, none of GLib's function-calling macros (G_OBJECT, ATK_OBJECT, g_signal_connect
// ...) is used: the casts are plain, the calls go through the table below.  Everything here
// runs in the bridge's own thread.
// The focus tracker is deprecated in ATK but is still how the AT-SPI bridge sends its
// "focus:" event, which older readers wait for.
#define ATK_DISABLE_DEPRECATION_WARNINGS
#include <atk/atk.h>
#include <errno.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "private/bridge.h"
#include "private/model.h"

namespace win31::a11y::detail {
namespace {

struct Api {
    // GLib
    decltype(&g_main_loop_new) main_loop_new = nullptr;
    decltype(&g_main_loop_run) main_loop_run = nullptr;
    decltype(&g_unix_fd_add) unix_fd_add = nullptr;
    decltype(&g_strndup) strndup = nullptr;
    // GObject
    decltype(&g_type_register_static) type_register_static = nullptr;
    decltype(&g_type_add_interface_static) type_add_interface_static = nullptr;
    decltype(&g_type_class_ref) type_class_ref = nullptr;
    decltype(&g_type_class_peek_parent) type_class_peek_parent = nullptr;
    decltype(&g_type_default_interface_ref) type_default_interface_ref = nullptr;
    decltype(&g_type_from_name) type_from_name = nullptr;
    decltype(&g_object_new) object_new = nullptr;
    decltype(&g_object_ref) object_ref = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_signal_emit_by_name) signal_emit_by_name = nullptr;
    decltype(&g_signal_lookup) signal_lookup = nullptr;
    decltype(&g_signal_add_emission_hook) signal_add_emission_hook = nullptr;
    decltype(&g_signal_remove_emission_hook) signal_remove_emission_hook = nullptr;
    // ATK
    decltype(&atk_object_get_type) object_get_type = nullptr;
    decltype(&atk_util_get_type) util_get_type = nullptr;
    decltype(&atk_component_get_type) component_get_type = nullptr;
    decltype(&atk_action_get_type) action_get_type = nullptr;
    decltype(&atk_text_get_type) text_get_type = nullptr;
    decltype(&atk_window_get_type) window_get_type = nullptr;
    decltype(&atk_object_set_name) set_name = nullptr;
    decltype(&atk_object_set_description) set_description = nullptr;
    decltype(&atk_object_set_role) set_role = nullptr;
    decltype(&atk_object_set_parent) set_parent = nullptr;
    decltype(&atk_object_notify_state_change) notify_state_change = nullptr;
    decltype(&atk_focus_tracker_notify) focus_tracker_notify = nullptr;
    decltype(&atk_state_set_new) state_set_new = nullptr;
    decltype(&atk_state_set_add_state) state_set_add_state = nullptr;
    // The AT-SPI bridge (it has no header of its own in the development packages we use).
    int (*adaptor_init)(int*, char***) = nullptr;

    // Each library only once the one it needs is there.
    bool Load() {
        using base::Library;
        using base::Symbol;
        return Library::Open("libglib-2.0.so.0")
                   .Take(Symbol(main_loop_new, "g_main_loop_new"),
                         Symbol(main_loop_run, "g_main_loop_run"),
                         Symbol(unix_fd_add, "g_unix_fd_add"), Symbol(strndup, "g_strndup")) &&
               Library::Open("libgobject-2.0.so.0")
                   .Take(Symbol(type_register_static, "g_type_register_static"),
                         Symbol(type_add_interface_static, "g_type_add_interface_static"),
                         Symbol(type_class_ref, "g_type_class_ref"),
                         Symbol(type_class_peek_parent, "g_type_class_peek_parent"),
                         Symbol(type_default_interface_ref, "g_type_default_interface_ref"),
                         Symbol(type_from_name, "g_type_from_name"),
                         Symbol(object_new, "g_object_new"), Symbol(object_ref, "g_object_ref"),
                         Symbol(object_unref, "g_object_unref"),
                         Symbol(signal_emit_by_name, "g_signal_emit_by_name"),
                         Symbol(signal_lookup, "g_signal_lookup"),
                         Symbol(signal_add_emission_hook, "g_signal_add_emission_hook"),
                         Symbol(signal_remove_emission_hook, "g_signal_remove_emission_hook")) &&
               Library::Open("libatk-1.0.so.0")
                   .Take(Symbol(object_get_type, "atk_object_get_type"),
                         Symbol(util_get_type, "atk_util_get_type"),
                         Symbol(component_get_type, "atk_component_get_type"),
                         Symbol(action_get_type, "atk_action_get_type"),
                         Symbol(text_get_type, "atk_text_get_type"),
                         Symbol(window_get_type, "atk_window_get_type"),
                         Symbol(set_name, "atk_object_set_name"),
                         Symbol(set_description, "atk_object_set_description"),
                         Symbol(set_role, "atk_object_set_role"),
                         Symbol(set_parent, "atk_object_set_parent"),
                         Symbol(notify_state_change, "atk_object_notify_state_change"),
                         Symbol(focus_tracker_notify, "atk_focus_tracker_notify"),
                         Symbol(state_set_new, "atk_state_set_new"),
                         Symbol(state_set_add_state, "atk_state_set_add_state")) &&
               Library::Open("libatk-bridge-2.0.so.0")
                   .Take(Symbol(adaptor_init, "atk_bridge_adaptor_init"));
    }
};

Api api;

// One accessible object's side of ours.  Owned by its object (freed when GObject finalises
// it), so a reference the AT-SPI bridge still holds after the window went never dangles.
struct Live {
    AtkObject* object = nullptr;
    Live* parent = nullptr;
    int index = -1;
    Node node;                // its children are in `kids`, not in node.children
    std::vector<Live*> kids;  // each holds a reference on its object
    bool gone = false;
    std::string toolkit;  // for the root
};

struct Instance {
    AtkObject parent;
    Live* live;
};

Live* Of(void* object) { return static_cast<Instance*>(object)->live; }

GObjectFinalizeFunc gParentFinalize = nullptr;
GType gRootType = 0, gPlainType = 0, gActionType = 0, gTextType = 0, gWindowType = 0;
Live* gRoot = nullptr;
Placement gPlacement;

// ---- the text of a node, by characters

std::vector<size_t> CharStarts(const std::string& s) {
    std::vector<size_t> starts;
    for (size_t k = 0; k < s.size(); ++k)
        if ((uint8_t(s[k]) & 0xC0) != 0x80) starts.push_back(k);
    starts.push_back(s.size());
    return starts;
}

gchar* Slice(const std::string& s, gint start, gint end) {
    const std::vector<size_t> at = CharStarts(s);
    const gint count = gint(at.size() - 1);
    if (end < 0 || end > count) end = count;
    if (start < 0) start = 0;
    if (start > end) start = end;
    return api.strndup(s.data() + at[size_t(start)], at[size_t(end)] - at[size_t(start)]);
}

gint CharCount(const std::string& s) { return gint(CharStarts(s).size() - 1); }

// ---- AtkObject

gint NChildren(AtkObject* o) {
    Live* l = Of(o);
    return l ? gint(l->kids.size()) : 0;
}

AtkObject* RefChild(AtkObject* o, gint i) {
    Live* l = Of(o);
    if (!l || i < 0 || size_t(i) >= l->kids.size()) return nullptr;
    return static_cast<AtkObject*>(api.object_ref(l->kids[size_t(i)]->object));
}

gint IndexInParent(AtkObject* o) {
    Live* l = Of(o);
    return l ? l->index : -1;
}

AtkStateSet* RefStateSet(AtkObject* o) {
    AtkStateSet* set = api.state_set_new();
    Live* l = Of(o);
    if (!l) return set;
    auto add = [&](bool on, AtkStateType t) {
        if (on) api.state_set_add_state(set, t);
    };
    if (l->gone) {
        add(true, ATK_STATE_DEFUNCT);
        return set;
    }
    if (l == gRoot) return set;
    const Node& n = l->node;
    add(n.enabled, ATK_STATE_ENABLED);
    add(n.enabled, ATK_STATE_SENSITIVE);
    add(n.focusable, ATK_STATE_FOCUSABLE);
    add(n.focused, ATK_STATE_FOCUSED);
    add(n.visible, ATK_STATE_VISIBLE);
    add(n.showing, ATK_STATE_SHOWING);
    add(n.checkable, ATK_STATE_CHECKABLE);
    add(n.checked, ATK_STATE_CHECKED);
    add(n.isDefault, ATK_STATE_DEFAULT);
    add(n.active, ATK_STATE_ACTIVE);
    add(n.iconified, ATK_STATE_ICONIFIED);
    if (n.role == Role::Text) {
        add(n.multiLine, ATK_STATE_MULTI_LINE);
        add(!n.multiLine, ATK_STATE_SINGLE_LINE);
        add(n.editable, ATK_STATE_EDITABLE);
        add(!n.editable, ATK_STATE_READ_ONLY);
    }
    return set;
}

void Finalize(GObject* o) {
    delete Of(o);
    static_cast<Instance*>(static_cast<void*>(o))->live = nullptr;
    gParentFinalize(o);
}

void ClassInit(gpointer klass, gpointer) {
    auto* k = static_cast<AtkObjectClass*>(klass);
    k->get_n_children = NChildren;
    k->ref_child = RefChild;
    k->get_index_in_parent = IndexInParent;
    k->ref_state_set = RefStateSet;
    auto* gk = static_cast<GObjectClass*>(klass);
    gParentFinalize = static_cast<GObjectClass*>(api.type_class_peek_parent(klass))->finalize;
    gk->finalize = Finalize;
}

// ---- AtkComponent

const Live* WindowOf(const Live* l) {
    while (l && l->parent && l->parent != gRoot) l = l->parent;
    return l;
}

void Extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
    const Live* l = Of(c);
    display::Rect r;
    if (l && !l->gone) {
        const Live* win = WindowOf(l);
        if (type == ATK_XY_PARENT && l->parent && l->parent != gRoot) {
            r = HostRect(l->node.rect, l->parent->node.rect, gPlacement, true);
        } else {
            r = HostRect(l->node.rect, win ? win->node.rect : l->node.rect, gPlacement,
                         type == ATK_XY_WINDOW);
        }
    }
    if (x) *x = r.left;
    if (y) *y = r.top;
    if (w) *w = r.width();
    if (h) *h = r.height();
}

AtkLayer Layer(AtkComponent* c) {
    const Live* l = Of(c);
    return l && l->parent == gRoot ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void ComponentInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = Extents;
    i->get_layer = Layer;
}

// ---- AtkAction: "click", as a person's click through the window system's queue

gboolean DoAction(AtkAction* a, gint i) {
    const Live* l = Of(a);
    if (!l || l->gone || i != 0 || !l->node.clickable) return FALSE;
    PostClick(l->node.window, l->node.rect);
    return TRUE;
}

gint NActions(AtkAction*) { return 1; }

const gchar* ActionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

const gchar* ActionKeyBinding(AtkAction* a, gint i) {
    const Live* l = Of(a);
    if (!l || i != 0 || l->node.keyBinding.empty()) return nullptr;
    return l->node.keyBinding.c_str();
}

const gchar* ActionDescription(AtkAction*, gint) { return nullptr; }

void ActionInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->do_action = DoAction;
    i->get_n_actions = NActions;
    i->get_name = ActionName;
    i->get_keybinding = ActionKeyBinding;
    i->get_description = ActionDescription;
}

// ---- AtkText: the word box, a label's text, the help topic.  Nothing here has a caret a
// person could move (the word box is disabled), so the caret stays at the start.

const std::string& TextOf(AtkText* t) {
    static const auto* none = new std::string;
    const Live* l = Of(t);
    return l ? l->node.text : *none;
}

gchar* GetText(AtkText* t, gint start, gint end) { return Slice(TextOf(t), start, end); }

gint GetCharacterCount(AtkText* t) { return CharCount(TextOf(t)); }

gint GetCaretOffset(AtkText*) { return 0; }

gboolean SetCaretOffset(AtkText*, gint) { return FALSE; }

gunichar GetCharacterAt(AtkText* t, gint offset) {
    gchar* one = Slice(TextOf(t), offset, offset + 1);
    const auto* b = reinterpret_cast<const uint8_t*>(one);
    gunichar c = 0;
    if (b[0] < 0x80) c = b[0];
    else if (b[0] < 0xE0) c = gunichar(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    else c = gunichar(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
    // g_free would be one more symbol; the string came from g_strndup's allocator, which
    // is malloc's since GLib 2.46.
    std::free(one);
    return c;
}

// Characters one at a time; every larger unit is the whole text, which is short.
gchar* StringAt(AtkText* t, gint offset, AtkTextGranularity g, gint* start, gint* end) {
    const std::string& s = TextOf(t);
    const gint count = CharCount(s);
    gint from = 0, to = count;
    if (g == ATK_TEXT_GRANULARITY_CHAR) {
        from = offset < 0 ? 0 : (offset > count ? count : offset);
        to = from < count ? from + 1 : from;
    }
    if (start) *start = from;
    if (end) *end = to;
    return Slice(s, from, to);
}

gchar* TextAt(AtkText* t, gint offset, AtkTextBoundary b, gint* start, gint* end) {
    return StringAt(
        t, offset,
        b == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR : ATK_TEXT_GRANULARITY_PARAGRAPH,
        start, end);
}

void TextInit(gpointer iface, gpointer) {
    auto* i = static_cast<AtkTextIface*>(iface);
    i->get_text = GetText;
    i->get_character_count = GetCharacterCount;
    i->get_caret_offset = GetCaretOffset;
    i->set_caret_offset = SetCaretOffset;
    i->get_character_at_offset = GetCharacterAt;
    i->get_string_at_offset = StringAt;
    i->get_text_at_offset = TextAt;
}

void NoMethods(gpointer, gpointer) {}

// ---- AtkUtil: the root and the global listeners the AT-SPI bridge installs

AtkObject* GetRoot() { return gRoot ? gRoot->object : nullptr; }
const gchar* ToolkitName() { return "win31"; }
const gchar* ToolkitVersion() { return "1.1"; }

struct Hook {
    guint signal = 0;
    gulong id = 0;
};
// Never freed, like everything the bridge's thread may touch while the process exits.
std::map<guint, Hook>& Hooks() {
    static auto* hooks = new std::map<guint, Hook>;
    return *hooks;
}

// "Toolkit:Type:signal", as the AT-SPI bridge asks: an emission hook on that signal of that
// type, whoever emits it.  The older "window:create" form is refused, so that the bridge
// uses AtkWindow's own signals.
guint AddGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
    const std::string e = eventType ? eventType : "";
    const size_t a = e.find(':'), b = a == std::string::npos ? a : e.find(':', a + 1);
    if (b == std::string::npos) return 0;
    const std::string typeName = e.substr(a + 1, b - a - 1), signal = e.substr(b + 1);
    const GType type = api.type_from_name(typeName.c_str());
    if (!type) return 0;
    const guint id = api.signal_lookup(signal.c_str(), type);
    if (!id) return 0;
    static guint next = 0;
    const gulong hook = api.signal_add_emission_hook(id, 0, listener, nullptr, nullptr);
    Hooks()[++next] = {id, hook};
    return next;
}

void RemoveGlobalListener(guint listener) {
    auto it = Hooks().find(listener);
    if (it == Hooks().end()) return;
    api.signal_remove_emission_hook(it->second.signal, it->second.id);
    Hooks().erase(it);
}

// ---- types

GType Register(const char* name, bool component, GInterfaceInitFunc extra, GType extraType) {
    GTypeInfo info{};
    info.class_size = sizeof(AtkObjectClass);
    info.class_init = ClassInit;
    info.instance_size = sizeof(Instance);
    const GType t = api.type_register_static(api.object_get_type(), name, &info, GTypeFlags(0));
    if (component) {
        const GInterfaceInfo c{ComponentInit, nullptr, nullptr};
        api.type_add_interface_static(t, api.component_get_type(), &c);
    }
    if (extra) {
        const GInterfaceInfo x{extra, nullptr, nullptr};
        api.type_add_interface_static(t, extraType, &x);
    }
    return t;
}

AtkRole AtkRoleOf(Role r) {
    switch (r) {
    case Role::Application: return ATK_ROLE_APPLICATION;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Alert: return ATK_ROLE_ALERT;
    case Role::Frame: return ATK_ROLE_FRAME;
    case Role::Window: return ATK_ROLE_WINDOW;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Text: return ATK_ROLE_TEXT;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::Icon: return ATK_ROLE_ICON;
    case Role::ScrollBar: return ATK_ROLE_SCROLL_BAR;
    case Role::MenuBar: return ATK_ROLE_MENU_BAR;
    case Role::Menu: return ATK_ROLE_MENU;
    case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
    case Role::Separator: return ATK_ROLE_SEPARATOR;
    }
    return ATK_ROLE_UNKNOWN;
}

GType TypeFor(Role r, bool top) {
    if (top) return gWindowType;
    switch (r) {
    case Role::PushButton:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::Menu:
    case Role::MenuItem: return gActionType;
    case Role::Label:
    case Role::Text: return gTextType;
    default: return gPlainType;
    }
}

bool RegisterTypes() {
    gRootType = Register("Win31A11yRoot", false, nullptr, 0);
    gPlainType = Register("Win31A11yNode", true, nullptr, 0);
    gActionType = Register("Win31A11yButton", true, ActionInit, api.action_get_type());
    gTextType = Register("Win31A11yText", true, TextInit, api.text_get_type());
    gWindowType = Register("Win31A11yWindow", true, NoMethods, api.window_get_type());
    // The interfaces' signals exist once each interface is initialised; the listeners are
    // looked up by them.
    api.type_default_interface_ref(api.text_get_type());
    api.type_default_interface_ref(api.component_get_type());
    api.type_default_interface_ref(api.window_get_type());
    api.type_default_interface_ref(api.action_get_type());
    auto* util = static_cast<AtkUtilClass*>(api.type_class_ref(api.util_get_type()));
    if (!util) return false;
    util->get_root = GetRoot;
    util->get_toolkit_name = ToolkitName;
    util->get_toolkit_version = ToolkitVersion;
    util->add_global_event_listener = AddGlobalListener;
    util->remove_global_event_listener = RemoveGlobalListener;
    return gRootType && gPlainType && gActionType && gTextType && gWindowType;
}

// ---- keeping the tree in step

Live* Make(GType type, Live* parent, Node node) {
    auto* object = static_cast<AtkObject*>(api.object_new(type, nullptr));
    auto* live = new Live;
    live->object = object;
    live->parent = parent;
    static_cast<Instance*>(static_cast<void*>(object))->live = live;
    api.set_role(object, AtkRoleOf(node.role));
    api.set_name(object, node.name.c_str());
    if (!node.description.empty()) api.set_description(object, node.description.c_str());
    api.set_parent(object, parent->object);
    live->node = std::move(node);
    live->node.children.clear();
    return live;
}

void Emit(Live* l, const char* signal) { api.signal_emit_by_name(l->object, signal); }

// Cut a node and its children off the tree; the bridge may keep the objects a while, but
// they say they are defunct and have no children.
void Drop(Live* l) {
    for (Live* k : l->kids) Drop(k);
    l->kids.clear();
    l->gone = true;
    l->parent = nullptr;
    api.notify_state_change(l->object, ATK_STATE_DEFUNCT, TRUE);
    api.object_unref(l->object);
}

struct Changes {
    std::vector<Live*> lostFocus, gainedFocus;
};

void Sync(Live* parent, std::vector<Node>& wanted, bool top, bool announce, Changes& changes);

void Update(Live* l, Node& n, bool top, Changes& changes) {
    Node& old = l->node;
    if (n.name != old.name) api.set_name(l->object, n.name.c_str());
    if (n.description != old.description) api.set_description(l->object, n.description.c_str());
    if (n.text != old.text) {
        // Announced as a removal of the old text and an insertion of the new, each with its
        // text, as toolkits do when a label or an entry is given new contents.
        const std::string before = old.text;
        if (!before.empty())
            api.signal_emit_by_name(l->object, "text-remove", 0, CharCount(before), before.c_str());
        old.text = n.text;
        if (!n.text.empty())
            api.signal_emit_by_name(l->object, "text-insert", 0, CharCount(n.text), n.text.c_str());
    }
    auto state = [&](bool before, bool now, AtkStateType t) {
        if (before != now) api.notify_state_change(l->object, t, now ? TRUE : FALSE);
    };
    state(old.enabled, n.enabled, ATK_STATE_ENABLED);
    state(old.enabled, n.enabled, ATK_STATE_SENSITIVE);
    state(old.visible, n.visible, ATK_STATE_VISIBLE);
    state(old.showing, n.showing, ATK_STATE_SHOWING);
    state(old.checked, n.checked, ATK_STATE_CHECKED);
    if (old.focused != n.focused)
        (n.focused ? changes.gainedFocus : changes.lostFocus).push_back(l);
    const bool wasActive = old.active, wasIconified = old.iconified;
    std::vector<Node> children = std::move(n.children);
    n.children.clear();
    const bool focusedBefore = old.focused;
    old = std::move(n);
    old.focused = focusedBefore;  // changed with its event, below
    if (top) {
        if (wasIconified != old.iconified) {
            api.notify_state_change(l->object, ATK_STATE_ICONIFIED, old.iconified);
            Emit(l, old.iconified ? "minimize" : "restore");
        }
        if (wasActive != old.active) {
            api.notify_state_change(l->object, ATK_STATE_ACTIVE, old.active);
            Emit(l, old.active ? "activate" : "deactivate");
        }
    }
    Sync(l, children, false, true, changes);
}

void Sync(Live* parent, std::vector<Node>& wanted, bool top, bool announce, Changes& changes) {
    std::vector<Live*> before = parent->kids, after, added;
    for (Node& n : wanted) {
        Live* match = nullptr;
        for (Live*& b : before)
            if (b && b->node.key == n.key && b->node.role == n.role) {
                match = b;
                b = nullptr;
                break;
            }
        if (match) {
            Update(match, n, top, changes);
        } else {
            std::vector<Node> children = std::move(n.children);
            match = Make(TypeFor(n.role, top), parent, std::move(n));
            Sync(match, children, false, false, changes);
            if (match->node.focused) changes.gainedFocus.push_back(match);
            match->node.focused = false;
            added.push_back(match);
        }
        after.push_back(match);
    }
    for (Live* gone : before) {
        if (!gone) continue;
        if (announce) {
            api.signal_emit_by_name(parent->object, "children-changed::remove", gone->index,
                                    gone->object);
            if (top) Emit(gone, "destroy");
        }
        std::erase(changes.gainedFocus, gone);
        std::erase(changes.lostFocus, gone);
        Drop(gone);
    }
    parent->kids = after;
    for (size_t k = 0; k < after.size(); ++k) after[k]->index = int(k);
    if (!announce) return;
    for (Live* a : added) {
        api.signal_emit_by_name(parent->object, "children-changed::add", a->index, a->object);
        if (top) {
            Emit(a, "create");
            if (a->node.active) Emit(a, "activate");
        }
    }
}

uint64_t gVersion = 0;

void Refresh() {
    display::Scene scene;
    {
        std::lock_guard<std::mutex> hold(State().lock);
        if (State().version == gVersion) return;
        gVersion = State().version;
        scene = State().scene;
    }
    std::vector<Node> windows = Describe(scene);
    Changes changes;
    Sync(gRoot, windows, true, true, changes);
    // Focus leaves one control before it reaches the next, as a reader expects to hear it.
    for (Live* l : changes.lostFocus) {
        l->node.focused = false;
        api.notify_state_change(l->object, ATK_STATE_FOCUSED, FALSE);
    }
    for (Live* l : changes.gainedFocus) {
        l->node.focused = true;
        api.notify_state_change(l->object, ATK_STATE_FOCUSED, TRUE);
        api.focus_tracker_notify(l->object);
    }
}

gboolean OnScene(gint fd, GIOCondition, gpointer) {
    uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    Refresh();
    return TRUE;  // G_SOURCE_CONTINUE
}

}  // namespace

void RunBridge() {
    if (!api.Load() || !RegisterTypes()) return;
    {
        std::lock_guard<std::mutex> hold(State().lock);
        gPlacement = State().placement;
    }
    Node root;
    root.role = Role::Application;
    root.name = program_invocation_short_name;
    auto* object = static_cast<AtkObject*>(api.object_new(gRootType, nullptr));
    gRoot = new Live;
    gRoot->object = object;
    gRoot->node = root;
    static_cast<Instance*>(static_cast<void*>(object))->live = gRoot;
    api.set_role(object, ATK_ROLE_APPLICATION);
    api.set_name(object, root.name.c_str());
    Refresh();
    if (api.adaptor_init(nullptr, nullptr) != 0) return;
    api.unix_fd_add(State().sceneReady, G_IO_IN, OnScene, nullptr);
    GMainLoop* loop = api.main_loop_new(nullptr, FALSE);
    api.main_loop_run(loop);
}

}  // namespace win31::a11y::detail
