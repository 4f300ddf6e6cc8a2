// The whole program under Xvfb, built with the test configuration: start-up with an update
// endpoint that does not answer, the agent on port 9100, the window, a second start that brings
// the window on top with the input focus, the warning bar for an older agent on the port, the end
// with exit code 0, and the fatal stop when the application cannot be built.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "bar_texts.h"
#include "child_process.h"
#include "loopback_listener.h"
#include "own_loopback_environment.h"
#include "raw_http_client.h"
#include "velmora/json.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using velmora::testing::ChildProcess;
using velmora::testing::http_get;
using velmora::testing::LoopbackListener;

const std::string PROGRAM = VELMORA_TEST_BUILD;

// Port 9100 and the test's fixed ports belong to this test alone where the system allows a
// network namespace of its own; elsewhere ctest's port lock keeps tests apart.
const auto* const own_loopback =
    ::testing::AddGlobalTestEnvironment(new velmora::testing::OwnLoopbackEnvironment);
const char* PAGE = "<!doctype html><title>kassa</title><body><p id=x>kassa</p></body>";
// The window as the program shows it, and as the test hides and minimises it.
const std::string SHOWN = "info title=Velmora visible=1 minimized=0 maximized=1 active=1";
const std::string HIDDEN = "info title=Velmora visible=0 minimized=1 maximized=1 active=0";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// The processes that hold a socket listening on 127.0.0.1:`port` in this network namespace.
std::set<pid_t> holders_of_listener(int port) {
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::set<std::string> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (address == local && state == "0A") sockets.insert("socket:[" + inode + "]");
  }
  std::set<pid_t> holders;
  std::error_code error;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const pid_t pid = std::atoi(process->path().filename().c_str());
    if (pid <= 0) continue;
    std::error_code fd_error;  // processes come and go while they are looked at
    for (std::filesystem::directory_iterator fd(process->path() / "fd", fd_error);
         !fd_error && fd != end; fd.increment(fd_error)) {
      std::error_code link_error;
      auto target = std::filesystem::read_symlink(fd->path(), link_error);
      if (!link_error && sockets.contains(target.string())) holders.insert(pid);
    }
  }
  return holders;
}

class VelmoraProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlm-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    for (const char* dir : {"/home", "/data", "/run"}) {
      std::filesystem::create_directory(root_ + dir);
    }
    chmod((root_ + "/run").c_str(), 0700);
    env_ = {{"HOME", root_ + "/home"},
            {"XDG_DATA_HOME", root_ + "/data"},
            {"XDG_RUNTIME_DIR", root_ + "/run"}};
    page_ = std::make_unique<LoopbackListener>(
        VELMORA_TEST_PAGE_PORT,
        LoopbackListener::replying(std::string("HTTP/1.0 200 OK\r\nContent-Type: text/html; "
                                               "charset=utf-8\r\nCache-Control: no-store\r\n\r\n") +
                                   PAGE));
    update_ =
        std::make_unique<LoopbackListener>(VELMORA_TEST_UPDATE_PORT, LoopbackListener::silent());
  }

  void TearDown() override {
    update_.reset();
    page_.reset();
    std::filesystem::remove_all(root_);
  }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& extra = {},
                                      const std::string& cwd = {}) {
    std::vector<std::string> argv{PROGRAM};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, env_, cwd);
  }

  // Asks the running program and returns its answer line.
  static std::string ask(ChildProcess& program, const std::string& command,
                         const std::string& answer_prefix) {
    program.write_line(command);
    for (;;) {
      auto line = program.read_line(15s);
      if (!line) return "no answer";
      if (line->rfind(answer_prefix, 0) == 0) return *line;
    }
  }

  // Waits until "info" gives `expected`; returns the last answer.
  static std::string wait_for_info(ChildProcess& program, const std::string& expected) {
    std::string last;
    eventually([&] { return (last = ask(program, "info", "info ")) == expected; }, 30s);
    return last;
  }

  static bool agent_answers() {
    auto reply = http_get(9100, "/health");
    return reply && reply->find("\"versiya\": 2") != std::string::npos;
  }

  std::string root_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<LoopbackListener> page_;
  std::unique_ptr<LoopbackListener> update_;
};

TEST_F(VelmoraProgram, StartsAfterTheUpdateCheckServesTheAgentAndEndsWithZeroWhenClosed) {
  // The agent's settings in the application's local data folder allow one more origin.
  const std::string data_dir = root_ + "/data/uz.velmora.kassa/pardex";
  std::filesystem::create_directories(data_dir);
  std::ofstream(data_dir + "/agent_sozlama.json")
      << R"({"origins": ["https://probe.example.org"]})";

  auto started = std::chrono::steady_clock::now();
  auto program = start();
  ASSERT_TRUE(program->wait_for_line("built", 30s));
  ASSERT_TRUE(eventually(agent_answers, 30s)) << "GET /health on 127.0.0.1:9100";
  const double until_agent = seconds_since(started);
  EXPECT_GE(update_->connections(), 1) << "the update check reached its endpoint";
  // The agent starts only after the check has given up at its 4-second time-out, and no later
  // than that plus the start-up itself.
  EXPECT_GE(until_agent, 3.9);
  EXPECT_LT(until_agent, 12.0);

  EXPECT_EQ(wait_for_info(*program, SHOWN), SHOWN);
  EXPECT_TRUE(eventually([&] { return page_->connections() >= 1; }, 15s))
      << "the window loads the configured address";
  auto allowed = http_get(9100, "/health", "Origin: https://probe.example.org\r\n");
  ASSERT_TRUE(allowed);
  EXPECT_NE(allowed->find("Access-Control-Allow-Origin: https://probe.example.org\r\n"),
            std::string::npos)
      << "the agent read its settings from the local data folder: " << *allowed;
  // The agent's listening socket is the program's alone: the web engine's helper processes,
  // started after it, do not hold it as well, so the port goes with the program.
  EXPECT_EQ(holders_of_listener(9100), std::set<pid_t>{program->pid()});

  program->write_line("close");
  EXPECT_EQ(program->wait_exit(15s), 0);
}

// The X server as another client sees it, through a connection of the test's own: which
// toplevel is on top of the stacking order and which window holds the input focus.
class XScreen {
 public:
  XScreen() : display_(XOpenDisplay(nullptr)) {
    // Windows of the program may go while they are looked at; such errors only mean "not there".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XScreen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool open() const { return display_ != nullptr; }

  // Another client's window over the whole screen, mapped on top and given the input focus, as
  // a cashier's other program would be.
  Window cover_and_take_focus() {
    const int screen = DefaultScreen(display_);
    other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                 DisplayWidth(display_, screen), DisplayHeight(display_, screen), 0,
                                 BlackPixel(display_, screen), WhitePixel(display_, screen));
    XStoreName(display_, other_, "other program");
    XMapRaised(display_, other_);
    XSync(display_, False);
    XSetInputFocus(display_, other_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    return other_;
  }

  // "top=<w> focus=<w>": the mapped toplevel on top and the window with the input focus, each
  // named "velmora" (the window of process `pid`, or a window inside it), "other" (the test's
  // own) or by its id.
  std::string stacking_and_focus(pid_t pid) {
    const Window velmora = mapped_window_of(DefaultRootWindow(display_), pid);
    const Window top = top_toplevel();
    const Window focused = focus();
    // A window manager's frame would be the toplevel around the window; the focus may sit on a
    // window inside it.
    return "top=" + (velmora != 0 && within(velmora, top) ? "velmora" : name(top)) +
           " focus=" + (velmora != 0 && within(focused, velmora) ? "velmora" : name(focused));
  }

 private:
  // The last viewable child of the root: children come bottom to top.
  Window top_toplevel() {
    Window root = 0, parent = 0, top = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        top = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return top;
  }

  Window focus() {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
  }

  // The viewable window under `window` whose _NET_WM_PID is `pid`; 0 when there is none.
  Window mapped_window_of(Window window, pid_t pid) {
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      found = pid_of(children[i]) == pid ? children[i] : mapped_window_of(children[i], pid);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  long pid_of(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1) {
      pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  // Whether `inner` is `outer` or lies inside it.
  bool within(Window inner, Window outer) {
    while (inner != 0 && inner != PointerRoot) {
      if (inner == outer) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, inner, &root, &parent, &children, &count)) return false;
      if (children != nullptr) XFree(children);
      if (inner == root) return false;
      inner = parent;
    }
    return false;
  }

  std::string name(Window window) const {
    if (window == 0) return "none";
    if (window == PointerRoot) return "pointer-root";
    if (window == DefaultRootWindow(display_)) return "root";
    if (window == other_) return "other";
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return id;
  }

  Display* display_;
  Window other_ = 0;
};

// How the running copy's window waits for the second start.
enum class PutAway { kHiddenAndMinimised, kBehindAnotherWindow };

std::string name_of(PutAway put_away) {
  return put_away == PutAway::kHiddenAndMinimised ? "HiddenAndMinimised" : "BehindAnotherWindow";
}

void PrintTo(PutAway put_away, std::ostream* out) {
  *out << name_of(put_away);
}

class SecondStart : public VelmoraProgram, public ::testing::WithParamInterface<PutAway> {};

TEST_P(SecondStart, BringsTheWindowOnTopWithTheFocusAndEndsWithZero) {
  auto first = start();
  ASSERT_TRUE(first->wait_for_line("built", 30s));
  ASSERT_EQ(wait_for_info(*first, SHOWN), SHOWN);
  XScreen x;
  ASSERT_TRUE(x.open()) << "no display for the test's own connection";
  const std::string forward = "top=velmora focus=velmora";
  if (GetParam() == PutAway::kHiddenAndMinimised) {
    ASSERT_EQ(ask(*first, "hide", "hidden"), "hidden");
    ASSERT_EQ(wait_for_info(*first, HIDDEN), HIDDEN);
    ASSERT_NE(x.stacking_and_focus(first->pid()), forward);
  } else {
    x.cover_and_take_focus();
    const std::string behind = "info title=Velmora visible=1 minimized=0 maximized=1 active=0";
    ASSERT_EQ(wait_for_info(*first, behind), behind);
    ASSERT_EQ(x.stacking_and_focus(first->pid()), "top=other focus=other");
  }
  const int update_checks = update_->connections();

  auto second = start({"--any", "argument"}, "/");
  // The window comes forward only when the running copy takes the hand-over.
  EXPECT_EQ(wait_for_info(*first, SHOWN), SHOWN);
  std::string seen;
  EXPECT_TRUE(
      eventually([&] { return (seen = x.stacking_and_focus(first->pid())) == forward; }, 30s))
      << seen;
  EXPECT_EQ(second->wait_exit(60s), 0);
  EXPECT_FALSE(second->read_line(200ms)) << "the second start was never built";
  EXPECT_EQ(update_->connections(), update_checks) << "the second start checks for no update";

  EXPECT_TRUE(agent_answers());
  first->write_line("close");
  EXPECT_EQ(first->wait_exit(15s), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, SecondStart,
                         ::testing::Values(PutAway::kHiddenAndMinimised,
                                           PutAway::kBehindAnotherWindow),
                         [](const auto& param) { return name_of(param.param); });

TEST_F(VelmoraProgram, SecondStartDuringTheUpdateShowsNothingAndEndsWithZero) {
  auto first = start();
  ASSERT_TRUE(first->wait_for_line("built", 30s));
  ASSERT_TRUE(eventually([&] { return update_->connections() >= 1; }, 10s));
  EXPECT_FALSE(agent_answers()) << "no agent while the update runs";

  // The running copy takes the hand-over only once its main thread is free again: when the
  // update has given up, within the second start's 10-second wait.
  auto started = std::chrono::steady_clock::now();
  auto second = start();
  EXPECT_EQ(second->wait_exit(12s), 0);
  EXPECT_LT(seconds_since(started), 11.0);
  EXPECT_EQ(update_->connections(), 1) << "one update check in all";

  EXPECT_EQ(wait_for_info(*first, SHOWN), SHOWN);
  EXPECT_TRUE(eventually(agent_answers, 15s));
  first->write_line("close");
  EXPECT_EQ(first->wait_exit(15s), 0);
}

TEST_F(VelmoraProgram, OlderAgentOnThePortShowsTheWarningBar) {
  LoopbackListener old_agent(
      9100, LoopbackListener::replying("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
                                       "{\"status\": \"ok\", \"versiya\": 1}"));
  auto program = start();
  ASSERT_TRUE(program->wait_for_line("built", 30s));
  std::string bar;
  eventually(
      [&] {
        bar = ask(*program, "bar", "bar ");
        return bar != "bar null" && bar != "bar none" && bar != "bar error";
      },
      40s);
  ASSERT_EQ(bar.rfind("bar ", 0), 0u);
  auto text = velmora::Json::parse(bar.substr(4), nullptr, false);
  ASSERT_TRUE(text.is_string()) << bar;
  EXPECT_EQ(text.get<std::string>(), bar_texts::OLD_AGENT);

  program->write_line("close");
  EXPECT_EQ(program->wait_exit(15s), 0) << "closing ends the process while the bar is shown";
}

// Runs the program with its standard error going to a file; returns what it wrote there.
std::string run_to_fatal_stop(const std::map<std::string, std::string>& env,
                              const std::string& report, const std::string& argument,
                              std::optional<int>* exit) {
  ChildProcess program({"/bin/sh", "-c", "exec \"$0\" $1 2>\"$2\"", PROGRAM, argument, report},
                       env);
  *exit = program.wait_exit(30s);
  std::ifstream file(report);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(VelmoraProgram, FailedBuildIsAFatalStopBeforeAnythingStarts) {
  // Without a display the application cannot be built.
  env_["DISPLAY"] = "";
  env_["WAYLAND_DISPLAY"] = "";
  std::optional<int> exit;
  std::string report = run_to_fatal_stop(env_, root_ + "/stderr.txt", "", &exit);
  EXPECT_EQ(exit, 128 + SIGABRT);
  EXPECT_NE(("\n" + report).find("\nVelmora ishga tushmadi: "), std::string::npos) << report;
  EXPECT_EQ(update_->connections(), 0) << "no update check";
  EXPECT_FALSE(http_get(9100, "/health")) << "no agent";
}

TEST_F(VelmoraProgram, WindowThatCannotBeCreatedIsAFatalStopOfTheSetupHook) {
  std::optional<int> exit;
  std::string report =
      run_to_fatal_stop(env_, root_ + "/stderr.txt", "--unbuildable-window", &exit);
  EXPECT_EQ(exit, 128 + SIGABRT);
  EXPECT_NE(("\n" + report).find("\nFailed to setup app: error encountered during setup hook: "),
            std::string::npos)
      << report;
  EXPECT_GE(update_->connections(), 1) << "the update ran before the window";
}

}  // namespace
