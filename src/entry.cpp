// The entry routine's work: the application's description, the context thread, build and run.
#include "entry.h"

#include <pthread.h>

#include <optional>
#include <string>

#include "app_config.h"
#include "focus_existing_window.h"
#include "plugins/single_instance_plugin.h"
#include "plugins/updater_plugin.h"
#include "setup.h"
#include "velmora/fatal.h"
#include "velmora/system_error_text.h"

namespace shell {
namespace {

// Building the context needs more stack than the main thread is meant to give.
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Carries work to the context thread and back: the maker and assets go in, the built context comes
// out. It lives on the caller's stack and stays valid because the caller joins before returning.
struct ContextJob {
  ContextMaker make_context;
  framework::AssetSet assets;
  std::optional<framework::AppContext> context;
};

// Thread body for pthread_create. The untyped argument is the ContextJob from
// context_on_large_stack.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->context = job->make_context(std::move(job->assets));
  return nullptr;
}

// The pthread functions return their error number directly, and it is shown as the system's
// message.
[[noreturn]] void stop_without_context_thread(int code) {
  velmora::fatal_stop("unable to create thread with 8MiB stack", velmora::os_error_text(code));
}

framework::AppContext context_on_large_stack(ContextMaker make_context) {
  ContextJob job{make_context, packaged_assets(), std::nullopt};
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) stop_without_context_thread(code);
  if (int code = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK); code != 0) {
    stop_without_context_thread(code);
  }
  pthread_t thread;
  int code = pthread_create(&thread, &attributes, build_context, &job);
  // The attributes are no longer needed once pthread_create has run, so they are freed before its
  // result is checked.
  pthread_attr_destroy(&attributes);
  if (code != 0) stop_without_context_thread(code);
  // A failure to name the thread is not checked; it only affects the label debuggers show.
  pthread_setname_np(thread, "context create");
  // The join makes the thread step synchronous: job.context is set once it returns, so the
  // dereference below finds a value.
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run_velmora(ContextMaker make_context, std::vector<framework::Plugin> extra_plugins) {
  framework::AppBuilder builder;
  builder.plugin(framework::single_instance_plugin(focus_existing_window));
  builder.plugin(framework::updater_plugin());
  for (auto& plugin : extra_plugins) builder.plugin(std::move(plugin));
  builder.setup(setup_shell);

  // Plugins and the setup hook are registered before the context exists; build joins them with it.
  framework::AppContext context = context_on_large_stack(make_context);
  auto app = builder.build(std::move(context));
  // A failed build ends the process through fatal_stop, so run is reached only with a built
  // application.
  if (!app) velmora::fatal_stop("Velmora ishga tushmadi", app.error());
  app.value().run();
}

}  // namespace shell
