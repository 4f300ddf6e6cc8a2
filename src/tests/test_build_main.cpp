// Velmora built with a test configuration: the window shows a page of the test on loopback, and
// the update endpoint is a loopback address of the test. Everything else is the product's start-up.
// A test-only plugin reads commands on standard input, one a line, and answers on standard
// output, so that tests can look at and act on the window through the framework:
//   info   -> "info title=<t> visible=<0|1> minimized=<0|1> maximized=<0|1> active=<0|1>", or
//             "info none"; minimized also when the window asks the window manager to keep it
//             minimised, which a virtual X server without one never does
//   hide   -> hides and minimises the window, then "hidden"
//   bar    -> "bar <the warning bar's text as JSON, or null>"
//   close  -> closes the window
// Started with "--unbuildable-window", its window entry has no label, so the window cannot be
// created.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "agent_notice.h"
#include "app_config.h"
#include "entry.h"

namespace {

framework::AppContext test_context(framework::AssetSet assets) {
  auto context = shell::generated_context(std::move(assets));
  const std::string page = "http://127.0.0.1:" + std::to_string(VELMORA_TEST_PAGE_PORT) + "/";
  context.config.windows.at(0).url = framework::external_url(page).value();
  context.config.plugins["updater"]["endpoints"] =
      framework::Json::array({"https://127.0.0.1:" + std::to_string(VELMORA_TEST_UPDATE_PORT) +
                              "/{{target}}/{{arch}}/{{current_version}}"});
  return context;
}

framework::AppContext unbuildable_window_context(framework::AssetSet assets) {
  auto context = test_context(std::move(assets));
  context.config.windows.at(0).label.clear();
  return context;
}

// The window's GTK toplevel, found by its title: the framework gives out no widgets.
GtkWindow* velmora_toplevel() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    if (title && std::string(title) == "Velmora") found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// Whether the window's state for the window manager holds "hidden", as a window that is mapped
// while minimised asks to be kept.
bool asks_to_stay_minimised() {
  GtkWindow* toplevel = velmora_toplevel();
  GdkWindow* window = toplevel ? gtk_widget_get_window(GTK_WIDGET(toplevel)) : nullptr;
  if (window == nullptr) return false;
  GdkAtom type;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                        &length, &data)) {
    return false;
  }
  bool hidden = false;
  auto* atoms = reinterpret_cast<GdkAtom*>(data);
  for (gint i = 0; i < length / static_cast<gint>(sizeof(GdkAtom)); ++i) {
    hidden = hidden || atoms[i] == gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN");
  }
  g_free(data);
  return hidden;
}

void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void run_command(const framework::AppHandle& app, const std::string& command) {
  auto window = shell::main_webview_window(app);
  if (command == "info") {
    auto info = window ? window->info()
                       : framework::Result<framework::WindowInfo>(framework::Error{"no window"});
    if (!info) return answer("info none");
    const auto& state = info.value();
    const bool minimized = state.minimized || asks_to_stay_minimised();
    return answer("info title=" + state.title + " visible=" + std::to_string(state.visible) +
                  " minimized=" + std::to_string(minimized) + " maximized=" +
                  std::to_string(state.maximized) + " active=" + std::to_string(state.active));
  }
  if (!window) return answer(command + " none");
  if (command == "hide") {
    // The framework has no hide.
    if (GtkWindow* toplevel = velmora_toplevel()) gtk_widget_hide(GTK_WIDGET(toplevel));
    (void)window->minimize();
    return answer("hidden");
  }
  if (command == "bar") {
    (void)window->evaluate_script_with_result(
        "(function () { var b = document.getElementById('vl-agent-band'); "
        "return b ? b.firstChild.textContent : null; })()",
        [](framework::Result<std::string> value) {
          answer("bar " + (value ? value.value() : "error"));
        });
    return;
  }
  if (command == "close") {
    (void)window->close();
    return;
  }
}

struct CommandReader {
  framework::AppHandle app;
  std::string pending;
};

gboolean on_commands(gint fd, GIOCondition, gpointer data) {
  auto* reader = static_cast<CommandReader*>(data);
  char buffer[256];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return G_SOURCE_REMOVE;  // the test has gone; the program runs on
  reader->pending.append(buffer, static_cast<std::size_t>(got));
  for (auto end = reader->pending.find('\n'); end != std::string::npos;
       end = reader->pending.find('\n')) {
    std::string command = reader->pending.substr(0, end);
    reader->pending.erase(0, end + 1);
    run_command(reader->app, command);
  }
  return G_SOURCE_CONTINUE;
}

framework::Plugin test_commands_plugin() {
  return framework::Plugin{"test-commands", [](framework::AppHandle& app, const framework::Json&) {
                             g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                                           on_commands, new CommandReader{app, {}});
                             answer("built");
                             return framework::Status::success();
                           }};
}

}  // namespace

int main(int argc, char** argv) {
  const bool unbuildable = argc > 1 && std::string(argv[1]) == "--unbuildable-window";
  shell::run_velmora(unbuildable ? unbuildable_window_context : test_context,
                     {test_commands_plugin()});
}
