// The Wayland side of the SDL presenter: shared-memory buffers of our own on the surface SDL
// made, and asking the compositor for a seat before SDL may start on it.
#include "sdl/wayland.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <cstdlib>
#include <cstring>
#include <list>

#include "base/dynlib.h"

namespace win31::display::wayland {

namespace {

// Opcodes of the core protocol's requests, and the one pixel format every compositor
// takes (wl_shm's xrgb8888, the frame's own 0x00RRGGBB words).
constexpr uint32_t kDisplayGetRegistry = 1, kRegistryBind = 0, kShmCreatePool = 0,
                   kPoolCreateBuffer = 0, kPoolDestroy = 1, kBufferDestroy = 0, kSurfaceAttach = 1,
                   kSurfaceDamage = 2, kSurfaceCommit = 6, kSurfaceDamageBuffer = 9,
                   kFormatXrgb8888 = 1;
// Version 4 of wl_surface brought damage in buffer pixels; on an older surface Commit falls back
// to damage in surface coordinates.
constexpr uint32_t kDamageBufferSince = 4;
// From this many buffers on, Begin waits one round trip for releases before it makes another.
// Should none come free even then, it still makes one.
constexpr size_t kMostBuffers = 4;

// The decltype of each pointer keeps libwayland's own signature, so calls are type-checked
// although nothing links against the library.
struct Client {
    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_display_roundtrip_queue) roundtripQueue = nullptr;
    decltype(&wl_display_dispatch_queue_pending) dispatchPending = nullptr;
    decltype(&wl_display_flush) flush = nullptr;
    decltype(&wl_display_get_error) error = nullptr;
    decltype(&wl_display_create_queue) createQueue = nullptr;
    decltype(&wl_event_queue_destroy) destroyQueue = nullptr;
    decltype(&wl_proxy_marshal_flags) marshal = nullptr;
    decltype(&wl_proxy_add_listener) addListener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    decltype(&wl_proxy_create_wrapper) createWrapper = nullptr;
    decltype(&wl_proxy_wrapper_destroy) destroyWrapper = nullptr;
    decltype(&wl_proxy_set_queue) setQueue = nullptr;
    decltype(&wl_proxy_get_version) version = nullptr;
    const wl_interface* registry = nullptr;
    const wl_interface* shm = nullptr;
    const wl_interface* shmPool = nullptr;
    const wl_interface* buffer = nullptr;

    bool Load() {
        using base::Symbol;
        // wl_proxy_marshal_flags: libwayland 1.20 and later.
        return base::Library::Mapped("libwayland-client.so.0")
            .Take(Symbol(connect, "wl_display_connect"),
                  Symbol(disconnect, "wl_display_disconnect"),
                  Symbol(roundtrip, "wl_display_roundtrip"),
                  Symbol(roundtripQueue, "wl_display_roundtrip_queue"),
                  Symbol(dispatchPending, "wl_display_dispatch_queue_pending"),
                  Symbol(flush, "wl_display_flush"), Symbol(error, "wl_display_get_error"),
                  Symbol(createQueue, "wl_display_create_queue"),
                  Symbol(destroyQueue, "wl_event_queue_destroy"),
                  Symbol(marshal, "wl_proxy_marshal_flags"),
                  Symbol(addListener, "wl_proxy_add_listener"), Symbol(destroy, "wl_proxy_destroy"),
                  Symbol(createWrapper, "wl_proxy_create_wrapper"),
                  Symbol(destroyWrapper, "wl_proxy_wrapper_destroy"),
                  Symbol(setQueue, "wl_proxy_set_queue"), Symbol(version, "wl_proxy_get_version"),
                  Symbol(registry, "wl_registry_interface"), Symbol(shm, "wl_shm_interface"),
                  Symbol(shmPool, "wl_shm_pool_interface"), Symbol(buffer, "wl_buffer_interface"));
    }
};

// The first call settles the answer for the whole process, a failure included, so the client
// library has to be mapped before anything here asks for it.
const Client* TheClient() {
    static Client client;
    static const bool loaded = client.Load();
    return loaded ? &client : nullptr;
}

// libwayland lets a wl_display be used as a proxy, which is how requests on the display object
// itself are marshalled.
wl_proxy* AsProxy(wl_display* d) { return reinterpret_cast<wl_proxy*>(d); }

using Implementation = void (*)(void);

// The registry's two events; only the globals are of interest.
struct RegistryListener {
    // libwayland picks the handler by event number, so the members must stay in protocol order:
    // global is event 0, globalRemove event 1.
    void (*global)(void* data, wl_proxy* registry, uint32_t name, const char* interface,
                   uint32_t version);
    void (*globalRemove)(void* data, wl_proxy* registry, uint32_t name);
};

// libwayland aborts on an event whose handler is null, so even an ignored event needs a function.
void IgnoreRemoval(void*, wl_proxy*, uint32_t) {}

// Reads the registry of `display` once, through `queue` (or the default queue: nullptr),
// calling found(registry, interface, name, version) for each global; what it binds there
// is on the same queue.
template <typename F>
bool ReadRegistry(const Client& c, wl_display* display, wl_event_queue* queue, F& found) {
    wl_proxy* from = AsProxy(display);
    wl_proxy* wrapper = nullptr;
    // The queue is set on a wrapper, not on the display, whose own events must stay on their
    // queue. The registry inherits the wrapper's queue at birth, so none of its events can land on
    // the default queue first.
    if (queue) {
        wrapper = static_cast<wl_proxy*>(c.createWrapper(display));
        if (!wrapper) return false;
        c.setQueue(wrapper, queue);
        from = wrapper;
    }
    wl_proxy* registry = c.marshal(from, kDisplayGetRegistry, c.registry, c.version(from), 0,
                                   nullptr);
    if (wrapper) c.destroyWrapper(wrapper);
    if (!registry) return false;
    // Static because the proxy keeps the pointer, not a copy. The lambda captures nothing, as it
    // must become a plain function pointer; the caller's functor travels in data instead.
    static const RegistryListener listener = {
        [](void* data, wl_proxy* proxy, uint32_t name, const char* interface, uint32_t version) {
            (*static_cast<F*>(data))(proxy, interface, name, version);
        },
        IgnoreRemoval};
    c.addListener(registry,
                  reinterpret_cast<Implementation*>(const_cast<RegistryListener*>(&listener)),
                  &found);
    // The compositor sends its globals before it answers the round trip, so found has seen them
    // when this returns. A negative result means the connection failed.
    const int answered = queue ? c.roundtripQueue(display, queue) : c.roundtrip(display);
    // Frees the client's side only, as wl_registry has no destroy request. It also ends the use of
    // found, which may be a local of the caller.
    c.destroy(registry);
    return answered >= 0;
}

// wl_shm of one display, bound once on a queue of our own, so that its buffers' releases
// never run inside SDL's dispatching.
struct Shm {
    const Client* c = nullptr;
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* shm = nullptr;
};

// Holds one display at a time, from the first ShmOf until ReleaseShared.
Shm shared;

// The display is noted before anything can fail, so a failed attempt is remembered and not
// repeated. Until ReleaseShared a second display gets nullptr too.
const Shm* ShmOf(wl_display* display) {
    if (shared.display) return shared.display == display && shared.shm ? &shared : nullptr;
    const Client* c = TheClient();
    if (!c) return nullptr;
    shared.c = c;
    shared.display = display;
    shared.queue = c->createQueue(display);
    if (!shared.queue) return nullptr;
    auto found = [&](wl_proxy* registry, const char* interface, uint32_t name, uint32_t) {
        if (shared.shm || std::strcmp(interface, "wl_shm") != 0) return;
        // The registry's bind does not know the type of the new object, so interface name and
        // version go along explicitly. Version 1 already has the pool request used here.
        shared.shm = c->marshal(registry, kRegistryBind, c->shm, 1, 0, name, c->shm->name, 1u,
                                nullptr);
    };
    if (!ReadRegistry(*c, display, shared.queue, found)) return nullptr;
    return shared.shm ? &shared : nullptr;
}

// The address of a Buffer is its listener's data, so it must not move while the proxy lives; a
// std::list guarantees that.
struct Buffer {
    wl_proxy* proxy = nullptr;
    void* data = MAP_FAILED;
    size_t size = 0;
    int width = 0, height = 0, pitch = 0;
    bool busy = false;  // the compositor may still read it
};

struct BufferListener {
    void (*release)(void* data, wl_proxy* buffer);
};

// Buffers inherit the queue of wl_shm through their pool, so this runs when Begin dispatches that
// queue.
const BufferListener kReleased = {
    [](void* data, wl_proxy*) { static_cast<Buffer*>(data)->busy = false; }};

// Begin picks a buffer and remembers it as chosen_; Commit hands it to the compositor and makes it
// latest_, the source from which the next Begin brings another buffer up to date.
class ShmPainter final : public Painter {
public:
    ShmPainter(const Shm& shm, wl_proxy* surface) : shm_(shm), surface_(surface) {}
    ~ShmPainter() override {
        while (!buffers_.empty()) Drop(buffers_.begin());
    }
    ShmPainter(const ShmPainter&) = delete;
    ShmPainter& operator=(const ShmPainter&) = delete;

    Pixels Begin(int width, int height) override {
        // A Begin that fails leaves nothing chosen, and the Commit after it then does nothing.
        chosen_ = nullptr;
        const Client& c = *shm_.c;
        if (width <= 0 || height <= 0 || c.error(shm_.display) != 0) return {};
        // Handles releases already read from the socket, without blocking, so that Free sees them.
        c.dispatchPending(shm_.display, shm_.queue);
        Buffer* b = Free(width, height);
        if (!b && buffers_.size() >= kMostBuffers) {
            // All held by the compositor: its answer to a round trip comes after the
            // releases of what it let go.
            if (c.roundtripQueue(shm_.display, shm_.queue) < 0) return {};
            b = Free(width, height);
        }
        if (!b) b = Make(width, height);
        if (!b) return {};
        bool fresh = false;
        // If the last frame was 640x480 and its buffer is still busy, another 640x480 buffer gets
        // a copy and fresh stays false. With no last frame, or after a change to 800x600, there is
        // nothing to copy and fresh is true. If b is latest_ itself, it already holds the frame.
        if (latest_ != b) {
            if (latest_ && latest_->width == width && latest_->height == height)
                std::memcpy(b->data, latest_->data, b->size);
            else fresh = true;
        }
        chosen_ = b;
        return {static_cast<uint32_t*>(b->data), width, height, b->pitch, fresh};
    }

    void Commit(int x, int y, int width, int height) override {
        if (!chosen_) return;
        const Client& c = *shm_.c;
        c.marshal(surface_, kSurfaceAttach, nullptr, c.version(surface_), 0, chosen_->proxy, 0, 0);
        const bool inBuffer = c.version(surface_) >= kDamageBufferSince;
        c.marshal(surface_, inBuffer ? kSurfaceDamageBuffer : kSurfaceDamage, nullptr,
                  c.version(surface_), 0, x, y, width, height);
        // Attach and damage are only pending state until this commit applies them together.
        c.marshal(surface_, kSurfaceCommit, nullptr, c.version(surface_), 0);
        // Without the flush the requests could sit in the client's output buffer until something
        // else sends them.
        c.flush(shm_.display);
        // Set until the release event; meanwhile Free passes the buffer over, so no new frame is
        // drawn into memory being read.
        chosen_->busy = true;
        latest_ = chosen_;
        chosen_ = nullptr;
    }

private:
    // A buffer of that size the compositor is done with, the one last shown first; those of
    // another size are let go once free.
    Buffer* Free(int width, int height) {
        Buffer* found = nullptr;
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            if (it->busy) {
                ++it;
                continue;
            }
            if (it->width != width || it->height != height) {
                it = Drop(it);
                continue;
            }
            // The first free buffer is taken unless latest_ is free too, which wins because it
            // spares Begin the copy.
            if (!found || &*it == latest_) found = &*it;
            ++it;
        }
        return found;
    }

    Buffer* Make(int width, int height) {
        const Client& c = *shm_.c;
        Buffer b;
        b.width = width;
        b.height = height;
        b.pitch = width * 4;
        b.size = size_t(b.pitch) * size_t(height);
        // The pool request carries the size as a signed 32-bit number. A 640x480 frame has a pitch
        // of 2560 and takes 1228800 bytes.
        if (b.size > size_t(INT32_MAX)) return nullptr;
        // Anonymous memory shared with the compositor, no file of anybody's.
        const int fd = memfd_create("win31-frame", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        // A new memfd is empty, and touching mapped pages beyond its end would raise SIGBUS.
        if (ftruncate(fd, off_t(b.size)) != 0) {
            close(fd);
            return nullptr;
        }
        b.data = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (b.data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        wl_proxy* pool = c.marshal(shm_.shm, kShmCreatePool, c.shmPool, c.version(shm_.shm), 0,
                                   nullptr, fd, int32_t(b.size));
        // libwayland duplicates the descriptor as it marshals the request, and the mapping stays
        // without it, so ours can go whether or not the pool was made.
        close(fd);
        if (pool) {
            b.proxy = c.marshal(pool, kPoolCreateBuffer, c.buffer, c.version(pool), 0, nullptr,
                                int32_t(0), int32_t(width), int32_t(height), int32_t(b.pitch),
                                kFormatXrgb8888);
            // The protocol keeps a pool's memory alive while a buffer uses it, so the pool can go
            // at once.
            c.marshal(pool, kPoolDestroy, nullptr, c.version(pool), WL_MARSHAL_FLAG_DESTROY);
        }
        if (!b.proxy) {
            munmap(b.data, b.size);
            return nullptr;
        }
        // The listener must get the address of the list's element, not of the local b, which ends
        // with this call.
        Buffer& kept = buffers_.emplace_back(b);
        c.addListener(kept.proxy,
                      reinterpret_cast<Implementation*>(const_cast<BufferListener*>(&kReleased)),
                      &kept);
        return &kept;
    }

    std::list<Buffer>::iterator Drop(std::list<Buffer>::iterator it) {
        const Client& c = *shm_.c;
        // On a connection that broke, only our side of the object goes.
        if (c.error(shm_.display) == 0)
            c.marshal(it->proxy, kBufferDestroy, nullptr, c.version(it->proxy),
                      WL_MARSHAL_FLAG_DESTROY);
        else c.destroy(it->proxy);
        munmap(it->data, it->size);
        // Clears the pointer before the element goes; the next Begin then finds no last frame and
        // reports a fresh buffer.
        if (latest_ == &*it) latest_ = nullptr;
        return buffers_.erase(it);
    }

    const Shm& shm_;
    // Belongs to SDL; the painter sends requests on it but does not destroy it.
    wl_proxy* surface_;
    std::list<Buffer> buffers_;
    Buffer* latest_ = nullptr;
    Buffer* chosen_ = nullptr;
};

}  // namespace

Seat CompositorSeat() {
    // A socket handed down is taken by whoever connects first: it is SDL's to take.
    if (std::getenv("WAYLAND_SOCKET")) return Seat::Offered;
    const Client* c = TheClient();
    if (!c) return Seat::NoCompositor;
    // With nullptr libwayland follows WAYLAND_DISPLAY, or wayland-0 if that is unset. The
    // connection is private to this call, so the default queue will do below.
    wl_display* display = c->connect(nullptr);
    if (!display) return Seat::NoCompositor;
    bool seat = false;
    auto found = [&](wl_proxy*, const char* interface, uint32_t, uint32_t) {
        seat = seat || std::strcmp(interface, "wl_seat") == 0;
    };
    const bool read = ReadRegistry(*c, display, nullptr, found);
    c->disconnect(display);
    if (!read) return Seat::NoCompositor;
    return seat ? Seat::Offered : Seat::Missing;
}

// The proxy goes before the queue it is attached to. The reset lets ShmOf start anew with another
// display.
void ReleaseShared() {
    if (!shared.c) return;
    if (shared.shm) shared.c->destroy(shared.shm);
    if (shared.queue) shared.c->destroyQueue(shared.queue);
    shared = Shm{};
}

std::unique_ptr<Painter> Painter::For(SDL_Window* window) {
    using base::Symbol;
    decltype(&SDL_GetWindowWMInfo) getInfo = nullptr;
    decltype(&SDL_GetVersion) getVersion = nullptr;
    if (!base::Library::Mapped("libSDL2-2.0.so.0")
             .Take(Symbol(getInfo, "SDL_GetWindowWMInfo"), Symbol(getVersion, "SDL_GetVersion")))
        return nullptr;
    SDL_SysWMinfo info{};
    // SDL reads the version in the struct to know which layout the caller expects, so it must be
    // filled in before the query.
    getVersion(&info.version);
    if (!getInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    const Shm* shm = ShmOf(info.info.wl.display);
    if (!shm || !info.info.wl.surface) return nullptr;
    return std::make_unique<ShmPainter>(*shm, reinterpret_cast<wl_proxy*>(info.info.wl.surface));
}

}  // namespace win31::display::wayland
