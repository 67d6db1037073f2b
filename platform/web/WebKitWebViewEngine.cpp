#include "platform/web/WebKitWebViewEngine.h"

#include "platform/core/Json.h"
#include "platform/core/SharedLibrary.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/NativeViewHost.h"
#include "platform/web/WebView.h"

#include <webkit2/webkit2.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace web {
namespace {

// WebKit (with JavaScriptCore, libsoup, GStreamer and the rest it brings) is loaded the first time
// a page needs an engine, not when the program starts: most runs never open a web page, and the
// program starts faster and smaller without it. Only these functions are used, each through the
// table below; the headers give their types. (The type-checking cast macros would call the
// libraries' get_type functions directly, so plain casts stand in for them.)
#define QUILLORA_WEBKIT_FUNCTIONS(X)                                                                                   \
    X(webkit_web_view_new)                                                                                             \
    X(webkit_web_context_get_default)                                                                                  \
    X(webkit_web_view_load_request)                                                                                    \
    X(webkit_web_view_load_html)                                                                                       \
    X(webkit_web_view_reload)                                                                                          \
    X(webkit_web_view_stop_loading)                                                                                    \
    X(webkit_web_view_go_back)                                                                                         \
    X(webkit_web_view_go_forward)                                                                                      \
    X(webkit_web_view_can_go_back)                                                                                     \
    X(webkit_web_view_can_go_forward)                                                                                  \
    X(webkit_web_view_get_title)                                                                                       \
    X(webkit_web_view_get_uri)                                                                                         \
    X(webkit_web_view_is_loading)                                                                                      \
    X(webkit_web_view_get_estimated_load_progress)                                                                     \
    X(webkit_web_view_evaluate_javascript)                                                                             \
    X(webkit_web_view_evaluate_javascript_finish)                                                                      \
    X(webkit_uri_request_new)                                                                                          \
    X(webkit_uri_request_get_uri)                                                                                      \
    X(webkit_uri_request_get_http_headers)                                                                             \
    X(webkit_navigation_policy_decision_get_navigation_action)                                                         \
    X(webkit_navigation_action_get_request)                                                                            \
    X(webkit_policy_decision_use)                                                                                      \
    X(webkit_policy_decision_ignore)                                                                                   \
    X(webkit_network_error_quark)                                                                                      \
    X(webkit_web_view_get_snapshot)                                                                                    \
    X(webkit_web_view_get_snapshot_finish)                                                                             \
    X(jsc_value_is_undefined)                                                                                          \
    X(jsc_value_to_json)                                                                                               \
    X(soup_message_headers_replace)

constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

struct WebKitLibrary {
#define QUILLORA_DECLARE(name) decltype(&::name) name = nullptr;
    QUILLORA_WEBKIT_FUNCTIONS(QUILLORA_DECLARE)
#undef QUILLORA_DECLARE
};

// Loaded once per process and never unloaded (WebKit keeps threads and GLib types of its own).
// Null, said once in the log, when the library or one of its functions is missing. Loaded on a
// background thread by prepare(); the main thread calls it only once that has finished.
const WebKitLibrary* webkit() {
    static const WebKitLibrary* loaded = []() -> const WebKitLibrary* {
        core::SharedLibrary handle(kLibraryName, "The web engine", "web pages show nothing");
        if (!handle.opened()) return nullptr;
        auto library = std::make_unique<WebKitLibrary>();
#define QUILLORA_RESOLVE(name) handle.resolve(library->name, #name);
        QUILLORA_WEBKIT_FUNCTIONS(QUILLORA_RESOLVE)
#undef QUILLORA_RESOLVE
        if (handle.complete()) return library.release();
        return nullptr;
    }();
    return loaded;
}

const WebKitLibrary& lib() { return *webkit(); }

constexpr const char* kErrorDomain = "web.WebView";

core::Error errorFrom(const GError* error) {
    if (!error) return core::Error{kErrorDomain, 0, "The web view failed without a reason.", {}};
    return core::Error{g_quark_to_string(error->domain), error->code, error->message ? error->message : "", {}};
}

std::string text(const char* s) { return s ? s : ""; }

std::uint64_t snapshots = 0;  // main thread

// Runs `step` in a later turn of GLib's main loop, once input and drawing waiting then are done
// (an idle source; any thread may add one).
void later(std::function<void()> step) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(step)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// WebKit's shared context opens an EGL display for the window system, which loads the GL driver
// and the compiler it brings (libLLVM, a hundred megabytes to map and relocate): most of the
// context's making. Opening a display of no window system (nothing to connect to) on the loading
// thread loads the same driver there, and the context then finds it loaded. The display stays
// open, so that the driver stays. Best effort: without EGL, or without such displays, nothing
// is done.
void loadDrawingDriver() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) return;
    auto getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(dlsym(egl, "eglInitialize"));
    if (!getProcAddress || !initialize) return;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY) initialize(display, &major, &minor);
}

// Where getting the engine ready stands, and who waits for it. Main thread.
struct Start {
    enum class State { idle, loading, ready, unavailable } state = State::idle;
    std::vector<std::function<void(bool)>> waiting;
};

Start& start() {
    static Start s;
    return s;
}

void startFinished(bool available) {
    auto& s = start();
    s.state = available ? Start::State::ready : Start::State::unavailable;
    // Each view makes its widget in a turn of its own.
    for (auto& ready : std::exchange(s.waiting, {})) later([ready = std::move(ready), available] { ready(available); });
}

} // namespace

void WebKitWebViewEngine::prepare(std::function<void(bool available)> ready) {
    auto& s = start();
    if (s.state == Start::State::ready || s.state == Start::State::unavailable) {
        later([ready = std::move(ready), available = s.state == Start::State::ready] { ready(available); });
        return;
    }
    s.waiting.push_back(std::move(ready));
    if (s.state == Start::State::loading) return;
    s.state = Start::State::loading;
    // Mapping and relocating WebKit and the libraries it brings takes a tenth of a second on an
    // idle machine and seconds on a busy one with a cold disk cache. Only the libraries' own
    // start-up code runs there (no call into GLib's main loop or GTK), so it happens on a pool
    // thread.
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([] {
        const bool loaded = webkit() != nullptr;
        if (loaded) loadDrawingDriver();
        later([loaded] {
            if (!loaded) return startFinished(false);
            // The shared context (WebKit's process pool and the display it draws for) belongs to
            // the main thread; it is made here, before any view, so that no turn makes both.
            lib().webkit_web_context_get_default();
            startFinished(true);
        });
    });
}

std::uint64_t WebKitWebViewEngine::snapshotsTaken() { return snapshots; }

struct WebKitWebViewEngine::Impl {
    std::weak_ptr<WebView> view;
    WebKitWebView* webView = nullptr;
    GCancellable* cancellable = nullptr;
    // The view the widget was handed to the host for; only its address is used, since detaching
    // may happen while the view is being destroyed.
    const ui::View* attachedTo = nullptr;
    // A failed load is followed by a "finished" event; that one is not a finish.
    bool failed = false;

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto view = self->view.lock();
        if (!view) return FALSE;
        WebKitNavigationAction* nav =
            lib().webkit_navigation_policy_decision_get_navigation_action(
                reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
        std::string uri = text(lib().webkit_uri_request_get_uri(lib().webkit_navigation_action_get_request(nav)));
        NavigationAction action{net::URLRequest(net::URL::parse(uri)), uri};
        // The decision may come later; WebKit waits while we hold a reference.
        std::shared_ptr<WebKitPolicyDecision> held(static_cast<WebKitPolicyDecision*>(g_object_ref(decision)),
                                                   [](WebKitPolicyDecision* d) { g_object_unref(d); });
        view->decidePolicy(action, [held](NavigationActionPolicy policy) {
            if (policy == NavigationActionPolicy::allow) lib().webkit_policy_decision_use(held.get());
            else lib().webkit_policy_decision_ignore(held.get());
        });
        return TRUE;
    }
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        auto view = self->view.lock();
        if (!view) return;
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed = false;
            view->reportStart();
        } else if (event == WEBKIT_LOAD_FINISHED && !self->failed) {
            view->reportFinish();
        }
    }
    // Returning TRUE keeps WebKit's own error page away, so the previous content stays.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->failed = true;
        // A navigation replaced by another one, or stopped on purpose, is not a failure.
        if (g_error_matches(error, lib().webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
        if (auto view = self->view.lock()) view->reportFailure(errorFrom(error));
        return TRUE;
    }

    // The page's pixels for a backdrop that covers the view: a snapshot of what the page shows,
    // taken after the widget drew while the view is under a backdrop and the page changed since
    // the last one (or there is none yet), one at a time (a draw of a changed page while one is
    // on its way asks for one more). The widget also draws whenever something of ours above it
    // does (a spinning indicator in the panel), and the page is the same then: whether the page
    // changed is told by the widget's own window, which the page invalidates when it draws anew
    // and our drawing never touches. A snapshot equal to the last changes nothing.
    bool snapshotting = false;
    bool snapshotAgain = false;
    bool pageChanged = true;
    GdkWindow* watchedWindow = nullptr;  // the widget's window, while realized

    static constexpr const char* kEngineKey = "quillora-web-engine";

    // GDK calls this for every region invalidated in the widget's window or in a window inside it.
    static void onPageInvalidated(GdkWindow* window, cairo_region_t*) {
        gpointer widget = nullptr;
        gdk_window_get_user_data(window, &widget);
        if (!widget) return;
        if (auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), kEngineKey))) self->pageChanged = true;
    }
    static void onRealize(GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->unwatch();
        // Without a window of its own the widget's invalidations could not be told from those of
        // what it shares a window with: every draw then counts as a change.
        if (!gtk_widget_get_has_window(widget)) return;
        self->watchedWindow = gtk_widget_get_window(widget);
        gdk_window_set_invalidate_handler(self->watchedWindow, &Impl::onPageInvalidated);
        self->pageChanged = true;
    }
    static void onUnrealize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->unwatch(); }
    void unwatch() {
        if (watchedWindow) gdk_window_set_invalidate_handler(watchedWindow, nullptr);
        watchedWindow = nullptr;
    }

    static gboolean onWidgetDrawn(GtkWidget*, cairo_t*, gpointer data) {
        static_cast<Impl*>(data)->pageDrew();
        return FALSE;
    }
    void pageDrew() {
        auto v = view.lock();
        if (!v) return;
        if (!v->isUnderBackdrop()) {
            v->setPagePicture(nullptr);
            return;
        }
        const bool changed = pageChanged || !watchedWindow;
        if (!changed && v->layer()->contents()) return;  // the picture shows the page as it is
        if (snapshotting) {
            snapshotAgain = true;
            return;
        }
        pageChanged = false;
        snapshotting = true;
        ++snapshots;
        lib().webkit_web_view_get_snapshot(webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                           cancellable, &Impl::onSnapshot, this);
    }
    static void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        cairo_surface_t* surface =
            lib().webkit_web_view_get_snapshot_finish(reinterpret_cast<WebKitWebView*>(source), result, &error);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (cancelled) {  // the engine is going: `data` may be gone
            if (surface) cairo_surface_destroy(surface);
            return;
        }
        auto* self = static_cast<Impl*>(data);
        self->snapshotting = false;
        if (surface) {
            self->takePicture(surface);
            cairo_surface_destroy(surface);
        }
        if (std::exchange(self->snapshotAgain, false)) self->pageDrew();
    }
    void takePicture(cairo_surface_t* surface) {
        auto v = view.lock();
        if (!v || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto format = cairo_image_surface_get_format(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        if (w <= 0 || h <= 0 || !data || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) return;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)], data + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(w) * 4);
        if (format == CAIRO_FORMAT_RGB24)
            for (auto& p : pixels) p |= 0xff000000u;
        if (const auto& shown = v->layer()->contents(); shown && shown->pixels() == pixels) return;
        const double width = v->bounds().width();
        const double scale = width > 0 ? w / width : 1;
        v->setPagePicture(std::make_shared<const gfx::Image>(w, h, scale, std::move(pixels), format == CAIRO_FORMAT_ARGB32));
    }

    struct ScriptCall {
        std::weak_ptr<WebKitWebViewEngine> engine;
        ScriptCompletion completion;
    };
    static void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
        GError* error = nullptr;
        JSCValue* value = lib().webkit_web_view_evaluate_javascript_finish(reinterpret_cast<WebKitWebView*>(source), result, &error);
        core::Expected<core::Value> out = core::Value();
        if (!value) {
            out = errorFrom(error);
        } else if (!lib().jsc_value_is_undefined(value)) {
            gchar* json = lib().jsc_value_to_json(value, 0);
            if (json) out = core::json::read(json, core::json::AllowFragments);
            g_free(json);
        }
        bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (value) g_object_unref(value);
        if (cancelled || !call->engine.lock() || !call->completion) return;
        call->completion(std::move(out));
    }
};

WebKitWebViewEngine::WebKitWebViewEngine(std::weak_ptr<WebView> view) : impl_(std::make_unique<Impl>()) {
    impl_->view = std::move(view);
    impl_->webView = reinterpret_cast<WebKitWebView*>(g_object_ref_sink(lib().webkit_web_view_new()));
    impl_->cancellable = g_cancellable_new();
    g_signal_connect(impl_->webView, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), impl_.get());
    g_signal_connect(impl_->webView, "load-changed", G_CALLBACK(&Impl::onLoadChanged), impl_.get());
    g_signal_connect(impl_->webView, "load-failed", G_CALLBACK(&Impl::onLoadFailed), impl_.get());
    g_signal_connect_after(impl_->webView, "draw", G_CALLBACK(&Impl::onWidgetDrawn), impl_.get());
    g_object_set_data(G_OBJECT(impl_->webView), Impl::kEngineKey, impl_.get());
    g_signal_connect_after(impl_->webView, "realize", G_CALLBACK(&Impl::onRealize), impl_.get());
    g_signal_connect(impl_->webView, "unrealize", G_CALLBACK(&Impl::onUnrealize), impl_.get());
}

WebKitWebViewEngine::~WebKitWebViewEngine() {
    g_cancellable_cancel(impl_->cancellable);
    g_signal_handlers_disconnect_by_data(impl_->webView, impl_.get());
    impl_->unwatch();
    g_object_set_data(G_OBJECT(impl_->webView), Impl::kEngineKey, nullptr);
    if (impl_->attachedTo)
        if (auto* host = ui::NativeViewHost::current()) host->detachNativeView(*impl_->attachedTo);
    gtk_widget_destroy(reinterpret_cast<GtkWidget*>(impl_->webView));
    g_object_unref(impl_->webView);
    g_object_unref(impl_->cancellable);
}

void WebKitWebViewEngine::load(const net::URLRequest& request) {
    WebKitURIRequest* uri = lib().webkit_uri_request_new(request.url->absoluteString().c_str());
    if (SoupMessageHeaders* headers = lib().webkit_uri_request_get_http_headers(uri))
        for (const auto& [name, value] : request.allHTTPHeaderFields)
            lib().soup_message_headers_replace(headers, name.c_str(), value.c_str());
    lib().webkit_web_view_load_request(impl_->webView, uri);
    g_object_unref(uri);
}

void WebKitWebViewEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
    lib().webkit_web_view_load_html(impl_->webView, html.c_str(), baseURL.c_str());
}

void WebKitWebViewEngine::reload() { lib().webkit_web_view_reload(impl_->webView); }
void WebKitWebViewEngine::stopLoading() { lib().webkit_web_view_stop_loading(impl_->webView); }
void WebKitWebViewEngine::goBack() { lib().webkit_web_view_go_back(impl_->webView); }
void WebKitWebViewEngine::goForward() { lib().webkit_web_view_go_forward(impl_->webView); }
bool WebKitWebViewEngine::canGoBack() const { return lib().webkit_web_view_can_go_back(impl_->webView); }
bool WebKitWebViewEngine::canGoForward() const { return lib().webkit_web_view_can_go_forward(impl_->webView); }
std::string WebKitWebViewEngine::title() const { return text(lib().webkit_web_view_get_title(impl_->webView)); }
std::string WebKitWebViewEngine::urlText() const { return text(lib().webkit_web_view_get_uri(impl_->webView)); }
bool WebKitWebViewEngine::isLoading() const { return lib().webkit_web_view_is_loading(impl_->webView); }
double WebKitWebViewEngine::estimatedProgress() const { return lib().webkit_web_view_get_estimated_load_progress(impl_->webView); }

void WebKitWebViewEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    auto* call = new Impl::ScriptCall{weak_from_this(), std::move(completion)};
    lib().webkit_web_view_evaluate_javascript(impl_->webView, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, impl_->cancellable, &Impl::onScriptDone, call);
}

// The widget goes to the host the first time the view is in a window and stays there until the
// engine goes. Leaving the window does not take it back: the host hides a widget whose view is not
// in its window, checking on every frame. So the page does not depend on hearing that the view came
// back, which a move between two superviews of the same window does not announce (the view is told
// it left the window, and nothing more).
void WebKitWebViewEngine::windowChanged(bool inWindow) {
    auto* host = ui::NativeViewHost::current();
    auto view = impl_->view.lock();
    if (!host || !view || !inWindow || impl_->attachedTo) return;
    host->attachNativeView(view, impl_->webView);
    impl_->attachedTo = view.get();
}

} // namespace web
