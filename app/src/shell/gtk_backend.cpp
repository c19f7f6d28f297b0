// The window backend on GTK 3 + WebKitGTK 4.1: the only file that touches the
// toolkit. Everything it decides comes from the platform-neutral shell core.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config/quillmoor_config.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_worker.hpp"
#include "shell/request_resolver.hpp"
#include "shell/resource_table.hpp"
#include "shell/startup.hpp"
#include "shell/window_backend.hpp"

namespace quillmoor::shell {

namespace {

// The one way work reaches the main loop. Called on the main thread, it runs at
// once; from any other thread it runs at the loop's next turn.
void dispatch(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Whether the page's right-click menu keeps an item of WebKit's: only what
// edits or copies text stays (in a text field, over selected text). Every other
// action goes: Back, Forward, Stop and Reload (a reload drops the queued edits
// and the build list without asking), opening or downloading a link, an image,
// a frame or a medium, the inspector, the media controls, WebKit's own items
// without a stock action (Copy Link with Highlight, a link to our own page),
// and any action a later WebKitGTK adds.
bool context_action_kept(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return true;
    default:
      return false;
  }
}

// An action's short name ("go-back", "select-all"), for the debug record.
std::string context_action_name(WebKitContextMenuAction action) {
  auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  const GEnumValue* value = g_enum_get_value(actions, action);
  std::string name = value != nullptr ? value->value_nick : std::to_string(static_cast<int>(action));
  g_type_class_unref(actions);
  return name;
}

// The executable and arguments this process started with, for restart.
struct StartCommand {
  std::string executable;
  std::vector<std::string> arguments;
};

StartCommand saved_start_command(int argc, char** argv) {
  StartCommand start;
  std::vector<char> path(4096);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n > 0) start.executable.assign(path.data(), static_cast<std::size_t>(n));
  for (int i = 0; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  if (start.executable.empty() && !start.arguments.empty()) start.executable = start.arguments.front();
  return start;
}

class GtkShell final : public ShellPlatform {
 public:
  explicit GtkShell(ShellSetup& setup)
      : setup_(setup),
        start_(saved_start_command(*setup.argc, *setup.argv)),
        // An update replaces the program's own file; restart then runs it.
        operations_(setup.context, resources_, *this, setup.services,
                    configured_updater_options(setup.context, start_.executable)) {}

  void create_window();
  void finish_commands() { worker_.finish_running(); }

  void open_file_dialog(const FileDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override;
  std::string restart() override;
  void post_script(std::string script) override;

 private:
  void handle_request(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request, const char* path);
  // `columns`: the page asked for the answer's rows as columns (route_request
  // lets only commands with that form ask).
  void handle_invoke(WebKitURISchemeRequest* request, std::string name, bool columns);
  // A later part of the columns answer held for the page.
  void handle_columns_part(WebKitURISchemeRequest* request, const ColumnsPart& part);
  // May the request's page call `name`?
  bool allowed(WebKitURISchemeRequest* request, std::string_view name);
  void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
              std::string_view columns_held = {});
  void finish(WebKitURISchemeRequest* request, HttpReply http) {
    finish(request, http.status, http.content_type, std::move(http.body), http.columns_held);
  }
  void finish_reply(WebKitURISchemeRequest* request, Reply reply);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);

  ShellSetup& setup_;
  ResourceTable resources_;
  StartCommand start_;
  ShellOperations operations_;
  CommandWorker worker_;
  // Touched on the main loop only.
  ColumnsHold columns_hold_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
};

void GtkShell::create_window() {
  const AppContext& context = setup_.context;
  const WindowSettings& settings = context.main_window();

  // Local storage and caches persist under the user's data and cache folders.
  std::unique_ptr<gchar, decltype(&g_free)> data_dir(
      g_build_filename(g_get_user_data_dir(), std::string(config::short_name).c_str(), nullptr), &g_free);
  std::unique_ptr<gchar, decltype(&g_free)> cache_dir(
      g_build_filename(g_get_user_cache_dir(), std::string(config::short_name).c_str(), nullptr), &g_free);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  webkit_web_context_register_uri_scheme(web_context, std::string(own_scheme).c_str(), &GtkShell::on_scheme_request,
                                         this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string init(bridge_init_script());
  WebKitUserScript* script = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  // The page paints its maps into software rasters and blits them; the GPU
  // canvas and the compositor's layers add GL work on the page's own main
  // thread instead, which on a software GL (a virtual display, a virtual
  // machine, a remote session) held it for up to 800 ms at a time while the
  // Ores map opened, and cost the web process 110 MB more.
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(web_settings, FALSE);
  // No inspector in any build: it could run script in the page with the page's rights.
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  // New windows are never opened.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkShell::on_script_dialog), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkShell::on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
  // The page takes no dropped files; without a drop target a drop does nothing.
  if (!settings.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.inner_size.width, settings.inner_size.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), settings.closable);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), settings.focus);
  // The minimum inner size is the web view's own minimum.
  gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_inner_size.width, settings.min_inner_size.height);
  if (settings.max_inner_size) {
    GdkGeometry geometry{};
    geometry.max_width = settings.max_inner_size->width;
    geometry.max_height = settings.max_inner_size->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }

  const WindowIcon& icon = context.default_window_icon;
  icon_ = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                   icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window_), icon_);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  webkit_web_view_load_uri(view_, start_page_uri(settings.page).c_str());
  if (settings.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (settings.visible) gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->handle_request(request);
}

void GtkShell::handle_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the program's own host is served.
  if (!uri || origin_of(uri) != own_origin) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  spdlog::trace("request {} {}", method ? method : "?", uri);
  // A request that names no method is a page load.
  Route route = route_request(method ? method : "GET", path ? path : "");
  if (auto* call = std::get_if<InvokeRoute>(&route)) {
    handle_invoke(request, std::move(call->name), call->columns);
  } else if (auto* part = std::get_if<ColumnsPart>(&route)) {
    handle_columns_part(request, *part);
  } else if (auto* asset = std::get_if<AssetRoute>(&route)) {
    serve_asset(request, asset->path.c_str());
  } else {
    finish(request, encode_reply(std::get<RefusedRoute>(std::move(route))));
  }
}

void GtkShell::serve_asset(WebKitURISchemeRequest* request, const char* path) {
  auto served = resolve_request(setup_.context.assets, path);
  if (!served) {
    spdlog::error("serving {}: {}", path, to_string(served.error()));
    finish(request, 500, "text/plain; charset=utf-8", to_string(served.error()));
    return;
  }
  finish(request, 200, served->content_type, std::move(served->bytes));
}

bool GtkShell::allowed(WebKitURISchemeRequest* request, std::string_view name) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string window = view == view_ ? setup_.context.main_window().label : std::string();
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string origin = origin_of(page ? page : "");
  return setup_.context.access_authority.decide(window, origin, name) != Decision::Refused;
}

void GtkShell::handle_columns_part(WebKitURISchemeRequest* request, const ColumnsPart& part) {
  if (!allowed(request, part.name)) {
    finish_reply(request, Reply{false, refusal_text(part.name)});
    return;
  }
  finish(request, columns_hold_.part(part));
}

void GtkShell::handle_invoke(WebKitURISchemeRequest* request, std::string name, bool columns) {
  if (!allowed(request, name)) {
    finish_reply(request, Reply{false, refusal_text(name)});
    return;
  }
  CommandPayload payload{read_body(request), false, columns};
  g_object_ref(request);
  if (is_shell_operation(name)) {
    // Program commands are logged by the dispatcher itself.
    spdlog::debug("invoke {}", name);
    // Most operations answer at once; the update service answers from its own thread.
    bool known = operations_.call(name, payload, [this, request](Reply reply) {
      dispatch([this, request, reply = std::move(reply)]() mutable {
        finish_reply(request, std::move(reply));
        g_object_unref(request);
      });
    });
    if (!known) {
      finish_reply(request, Reply{false, not_found_text(name)});
      g_object_unref(request);
    }
    return;
  }
  // Program commands run on the worker, in arrival order; the answer comes back
  // through the main loop, which stays free meanwhile.
  worker_.post([this, request, columns, name = std::move(name), payload = std::move(payload)]() mutable {
    Reply answer = command_reply(setup_.handler(name, payload), name);
    dispatch([this, request, columns, name = std::move(name), answer = std::move(answer)]() mutable {
      finish(request, columns ? columns_hold_.reply(name, std::move(answer)) : encode_reply(std::move(answer)));
      g_object_unref(request);
    });
  });
}

void GtkShell::finish_reply(WebKitURISchemeRequest* request, Reply reply) {
  finish(request, encode_reply(std::move(reply)));
}

void GtkShell::finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                      std::string_view columns_held) {
  // The body is handed over without a copy; the stream frees it when done.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              setup_.context.config.content_security_policy.c_str());
  if (!columns_held.empty()) {
    soup_message_headers_append(headers, std::string(columns_held_header).c_str(), std::string(columns_held).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window stays on the program's own page; new windows are never opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    spdlog::warn("navigation to {} refused", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// With the dialog service registered, the page's alert and confirm become
// native message boxes. confirm keeps its synchronous answer, so
// `if (confirm(...))` means what it says.
gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (!shell->setup_.services.dialogs) return FALSE;
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(shell->window_),
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), shell->setup_.context.main_window().title.c_str());
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                     auto* pending = static_cast<WebKitScriptDialog*>(data);
                     if (webkit_script_dialog_get_dialog_type(pending) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                       webkit_script_dialog_confirm_set_confirmed(pending, response == GTK_RESPONSE_OK);
                     }
                     webkit_script_dialog_close(pending);
                     webkit_script_dialog_unref(pending);
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }),
                   dialog);
  gtk_widget_show(box);
  return TRUE;
}

// Takes out of WebKit's menu every item that context_action_kept does not
// keep, and the separators left at either end or beside another; with nothing
// left, no menu is shown. The debug record names what was kept and what went.
gboolean GtkShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                   gpointer) {
  std::string kept;
  std::string dropped;
  auto add = [](std::string& names, const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  // Removing an item frees it and its link in the menu's list: the walk goes
  // over a copy, and no item is touched after it is removed.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  WebKitContextMenuItem* separator = nullptr;  // kept so far, if an item comes after it
  bool item_before = false;                    // a kept item, since the last separator kept
  for (GList* link = items; link != nullptr; link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (item_before) {
        separator = item;
        item_before = false;
      } else {
        webkit_context_menu_remove(menu, item);
      }
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (context_action_kept(action)) {
      add(kept, context_action_name(action));
      separator = nullptr;
      item_before = true;
    } else {
      add(dropped, context_action_name(action));
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  if (separator != nullptr) webkit_context_menu_remove(menu, separator);
  spdlog::debug("context menu: kept {}; dropped {}", kept.empty() ? "none" : kept, dropped.empty() ? "none" : dropped);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  spdlog::error("the page's web process ended ({})",
                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
}

void GtkShell::open_file_dialog(const FileDialogOptions& options,
                                std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window_),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, options.multiple);
  if (!options.default_path.empty()) {
    if (g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, options.default_path.c_str());
    } else {
      gtk_file_chooser_set_filename(files, options.default_path.c_str());
    }
  }
  for (const FileFilter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(files, filter);  // takes the filter
  }
  auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::vector<std::string>)>> done(
                         static_cast<std::function<void(std::vector<std::string>)>*>(data));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                       for (GSList* it = names; it; it = it->next) {
                         paths.emplace_back(static_cast<const char*>(it->data));
                       }
                       g_slist_free_full(names, g_free);
                     }
                     g_object_unref(native);
                     (*done)(std::move(paths));
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkShell::post_script(std::string script) {
  dispatch([this, script = std::move(script)] {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

std::string GtkShell::restart() {
  if (start_.executable.empty()) return "restart failed: the program's own path is unknown";
  std::vector<char*> argv;
  for (std::string& a : start_.arguments) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(start_.executable.data());
  argv.push_back(nullptr);
  spdlog::info("restarting {}", start_.executable);
  std::fflush(stdout);
  std::fflush(stderr);
  execv(start_.executable.c_str(), argv.data());
  return std::string("restart failed: ") + std::strerror(errno);
}

}  // namespace

stationeers::Result<void, std::string> run_window(ShellSetup& setup) {
  // Before the toolkit starts its threads, and long before WebKit reads them.
  remove_inspector_variables();
  g_set_prgname(std::string(config::short_name).c_str());
  g_set_application_name(setup.context.config.product_name.c_str());
  if (!gtk_init_check(setup.argc, setup.argv)) {
    return stationeers::unexpected(std::string("cannot open the display"));
  }
  auto shell = std::make_unique<GtkShell>(setup);
  shell->create_window();
  gtk_main();
  // A command under way (a save, say) runs to its end before the process ends;
  // commands still queued are dropped. Holding the main context keeps its reply
  // from running on the worker thread: it only queues onto a loop that no longer
  // runs. The shell itself is not torn down: the process ends next.
  g_main_context_acquire(g_main_context_default());
  shell->finish_commands();
  shell.release();
  return {};
}

void quit_event_loop() {
  dispatch([] { gtk_main_quit(); });
}

}  // namespace quillmoor::shell
