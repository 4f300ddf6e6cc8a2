// A small program for the process-level tests of App::run. Its first argument picks what the
// setup hook does: "close" builds a window on the page given as second argument and closes
// it once the page has loaded; "fail" returns an error from the setup hook.
#include <cstdio>
#include <string>

#include "framework/app.h"

using namespace framework;

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  std::string url = argc > 2 ? argv[2] : "about:blank";
  AppContext context;
  context.config.identifier = "uz.example.probe";
  WindowConfig window;
  window.label = "main";
  window.title = "probe";
  window.url = WindowUrl{WindowUrl::Kind::External, url};
  window.create = false;
  context.config.windows.push_back(window);

  auto built = AppBuilder()
                   .setup([mode](AppHandle& app) -> Status {
                     if (mode == "fail") return Error{"window refused"};
                     auto builder = WindowBuilder::from_config(app, app.config().windows[0]);
                     builder.value().on_page_load([](WebviewWindow& w, const PageLoadPayload& p) {
                       if (p.event == PageLoadEvent::Finished) (void)w.close();
                     });
                     auto built_window = builder.value().build();
                     if (!built_window) return Error{built_window.error()};
                     app.on_cleanup([] { std::puts("cleanup"); });
                     return Status::success();
                   })
                   .build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    return 2;
  }
  built.value().run();
}
