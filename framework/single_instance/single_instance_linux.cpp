// The single-instance facility on Linux: a lock file (flock decides which copy is first) and a
// Unix-domain socket beside it, both named from the application identifier, in the user's
// runtime directory. The first copy's socket is watched by the GLib main loop, so hand-overs are
// taken only while the main thread handles events.
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "single_instance/hand_over_message.h"
#include "single_instance/single_instance.h"
#include "velmora/system_error_text.h"

namespace velmora {
namespace {

// A connection that has not sent its whole frame in this time is dropped.
constexpr guint INCOMPLETE_HAND_OVER_LIMIT_SECONDS = 10;

// The single byte the receiver sends once the callback has returned; send_hand_over treats any
// other byte, or none, as no answer.
const char ANSWER = 'A';

velmora::Error os_error(std::string_view what, int code) {
  return velmora::Error{std::string(what) + ": " + velmora::os_error_text(code)};
}

struct ClaimPaths {
  std::string lock;
  std::string socket;
};

// Both files share one base name, "<dir>/<identifier>", and differ only in suffix.
velmora::Result<ClaimPaths> claim_paths(std::string_view identifier) {
  auto dir = single_instance_dir(identifier);
  if (!dir) return velmora::Error{dir.error()};
  std::string base = dir.value() + "/" + std::string(identifier);
  ClaimPaths paths{base + ".lock", base + ".sock"};
  // Uses >= because sun_path also needs room for the terminating NUL that socket_address copies.
  if (paths.socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return velmora::Error{"single-instance socket path is too long: " + paths.socket};
  }
  return paths;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Negative descriptors mark "none" and are skipped. A close error is ignored.
void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

class LinuxReceiver;

// One accepted connection, read without blocking until its frame is whole.
struct Connection {
  // The connection is heap-allocated, listed in the receiver's connections_ and deleted only by
  // drop. watch and limit hold GLib source ids on the receiver's context, where 0 means no source.
  LinuxReceiver* receiver;
  int fd;
  std::string bytes;
  guint watch = 0;
  guint limit = 0;
};

// Owns the lock descriptor, the listening socket and every open Connection. Its GLib sources run
// on context_, so the callback runs on whatever thread iterates that context.
class LinuxReceiver final : public InstanceReceiver {
 public:
  LinuxReceiver(int lock_fd, int listen_fd, std::string socket_path, GMainContext* context,
                HandOverCallback callback)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        context_(context ? g_main_context_ref(context) : g_main_context_ref_thread_default()),
        callback_(std::move(callback)) {
    // From here on, connections are accepted only when the context dispatches, never on another
    // thread.
    listen_source_ = add_fd_watch(listen_fd_, &LinuxReceiver::on_listen_ready, this);
  }

  ~LinuxReceiver() override {
    // Passes forget = false so that connections_ is not erased from while it is being iterated.
    for (Connection* connection : connections_) drop(connection, false);
    destroy_source(listen_source_);
    // The socket file is unlinked before the lock is released. A new first copy also unlinks any
    // leftover file itself.
    unlink(socket_path_.c_str());
    close_quietly(listen_fd_);
    close_quietly(lock_fd_);  // releases the flock
    g_main_context_unref(context_);
  }

 private:
  guint add_fd_watch(int fd, GUnixFDSourceFunc function, gpointer data) {
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    // GLib's own idiom for a typed callback on a generic source.
    g_source_set_callback(source, G_SOURCE_FUNC(function), data, nullptr);
    guint id = g_source_attach(source, context_);
    // The context keeps its own reference, so only the id is kept here, and destroy_source finds
    // the source by that id.
    g_source_unref(source);
    return id;
  }

  void destroy_source(guint id) {
    if (id == 0) return;
    if (GSource* source = g_main_context_find_source_by_id(context_, id)) {
      g_source_destroy(source);
    }
  }

  // The listening socket is non-blocking, so the loop accepts every queued connection and stops
  // when accept4 fails with an empty queue or any other error.
  static gboolean on_listen_ready(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<LinuxReceiver*>(data);
    for (;;) {
      int fd = accept4(self->listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      // Each connection gets a read watch and a 10-second limit; whichever ends first drops it,
      // and drop removes the other source.
      auto* connection = new Connection{self, fd, {}};
      self->connections_.push_back(connection);
      connection->watch = self->add_fd_watch(fd, &LinuxReceiver::on_connection_ready, connection);
      GSource* limit = g_timeout_source_new_seconds(INCOMPLETE_HAND_OVER_LIMIT_SECONDS);
      g_source_set_callback(limit, &LinuxReceiver::on_connection_limit, connection, nullptr);
      connection->limit = g_source_attach(limit, self->context_);
      g_source_unref(limit);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_connection_limit(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->limit = 0;  // this source ends by returning G_SOURCE_REMOVE
    connection->receiver->drop(connection, true);
    return G_SOURCE_REMOVE;
  }

  // Reads until the socket would block. An incomplete frame keeps the watch alive, while a
  // complete frame, end of stream, an error or too many bytes ends the connection, delivering
  // first if the frame is whole.
  static gboolean on_connection_ready(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    LinuxReceiver* self = connection->receiver;
    char buffer[4096];
    for (;;) {
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        connection->bytes.append(buffer, static_cast<std::size_t>(got));
        // Stops reading once more than the largest frame has arrived. If the prefix announced a
        // larger frame, frame_complete then fails and nothing is delivered.
        if (connection->bytes.size() > MAX_HAND_OVER_BYTES + 4) break;
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!self->frame_complete(connection)) return G_SOURCE_CONTINUE;
      }
      if (got < 0 && errno == EINTR) continue;
      break;  // end of stream, an error, or a whole frame
    }
    if (self->frame_complete(connection)) self->deliver(connection);
    connection->watch = 0;  // this source ends by returning G_SOURCE_REMOVE
    self->drop(connection, true);
    return G_SOURCE_REMOVE;
  }

  bool frame_complete(const Connection* connection) const {
    auto size = hand_over_frame_size(connection->bytes);
    // The prefix counts the body only, so the limit on the whole frame is 1 MiB + 4 bytes. A frame
    // announcing more is never complete, however much arrives.
    return size && *size <= MAX_HAND_OVER_BYTES + 4 && connection->bytes.size() >= *size;
  }

  void deliver(Connection* connection) {
    std::string_view bytes = connection->bytes;
    // Decodes exactly one frame; any bytes after it are ignored. A frame that does not decode gets
    // no answer, so its sender reports no answer.
    auto hand_over = decode_hand_over(bytes.substr(0, *hand_over_frame_size(bytes)));
    if (!hand_over) return;
    callback_(std::move(*hand_over));
    // The sender may have given up waiting; its end is then closed, which is fine.
    send(connection->fd, &ANSWER, 1, MSG_NOSIGNAL);
  }

  void drop(Connection* connection, bool forget) {
    destroy_source(connection->watch);
    destroy_source(connection->limit);
    close_quietly(connection->fd);
    // Forgetting also removes the connection from connections_. The destructor passes false
    // because it is iterating that list.
    if (forget) std::erase(connections_, connection);
    delete connection;
  }

  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
  GMainContext* context_;
  HandOverCallback callback_;
  guint listen_source_ = 0;
  std::vector<Connection*> connections_;
};

// The file is private to the user, not a symbolic link, and a folder.
velmora::Status check_private_dir(const std::string& dir) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return os_error("cannot inspect " + dir, errno);
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The mode
  // must have no group or other bits at all.
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return velmora::Error{dir + " is not a private folder of this user"};
  }
  return velmora::Status::success();
}

}  // namespace

velmora::Result<std::string> single_instance_dir(std::string_view identifier) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value, or one that is not a folder, falls back to /tmp.
  if (runtime && runtime[0] == '/' && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return std::string(runtime);
  }
  std::string dir = "/tmp/" + std::string(identifier) + "-" + std::to_string(getuid());
  // An existing folder is accepted here and judged by check_private_dir instead. The 0700 mode is
  // further reduced by the umask, never widened.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_error("cannot create " + dir, errno);
  }
  if (auto checked = check_private_dir(dir); !checked) return velmora::Error{checked.error()};
  return dir;
}

HandOver current_hand_over() {
  HandOver hand_over;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // /proc/self/cmdline holds NUL-terminated arguments. A final piece without a NUL is still taken
  // whole, and an empty file yields no arguments.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    hand_over.arguments.push_back(valid_text(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  std::string directory(256, '\0');
  for (;;) {
    // The buffer is doubled from 256 bytes while getcwd reports ERANGE. Passing c_str() to
    // valid_text stops at the first NUL, which drops the unused padding.
    if (getcwd(directory.data(), directory.size())) {
      hand_over.working_directory = valid_text(directory.c_str());
      break;
    }
    if (errno != ERANGE) break;  // unreadable: stays empty
    directory.resize(directory.size() * 2);
  }
  return hand_over;
}

velmora::Result<ClaimOutcome> claim_single_instance(std::string_view identifier,
                                                    GMainContext* context,
                                                    HandOverCallback on_hand_over) {
  auto paths = claim_paths(identifier);
  if (!paths) return velmora::Error{paths.error()};

  // O_NOFOLLOW refuses a symbolic link placed at the lock path. The lock file itself is never
  // removed, only locked.
  int lock_fd = open(paths.value().lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return os_error("cannot open " + paths.value().lock, errno);
  // flock is tied to this open descriptor and ends when it closes, including when the process is
  // killed. EWOULDBLOCK means another copy holds it.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    close(lock_fd);
    if (code == EWOULDBLOCK) return ClaimOutcome{OtherCopyRunning{}};
    return os_error("cannot lock " + paths.value().lock, code);
  }

  // Holding the lock makes any socket file left here stale: its copy has ended.
  const std::string& socket_path = paths.value().socket;
  // Without this, bind would fail on a socket file left by an ended copy.
  unlink(socket_path.c_str());
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    int code = errno;
    close(lock_fd);
    return os_error("cannot create the single-instance socket", code);
  }
  sockaddr_un address = socket_address(socket_path);
  // A backlog of 16 bounds how many senders can wait while the main thread is busy. Senders beyond
  // it fail to connect at once and retry.
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd, 16) != 0) {
    int code = errno;
    close(listen_fd);
    close(lock_fd);
    return os_error("cannot listen on " + socket_path, code);
  }
  // lock_fd and listen_fd pass to the receiver here; on every error path above, both are closed
  // before returning.
  return ClaimOutcome{std::make_unique<LinuxReceiver>(lock_fd, listen_fd, socket_path, context,
                                                      std::move(on_hand_over))};
}

velmora::Status send_hand_over(std::string_view identifier, const HandOver& hand_over,
                               const HandOverTiming& timing) {
  auto paths = claim_paths(identifier);
  if (!paths) return velmora::Error{paths.error()};
  sockaddr_un address = socket_address(paths.value().socket);

  int fd = -1;
  int last_error = 0;
  // Retries because the first copy may hold the lock but not yet listen. With the defaults, 40
  // attempts with 39 pauses of 25 ms give up after about 975 ms. A missing socket file or one
  // nobody listens on counts as a failed attempt.
  for (int attempt = 0; attempt < timing.find_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timing.find_interval);
    // Non-blocking, so that a receiver whose queue of waiting connections is full counts as
    // not found instead of holding this start beyond its limits.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return os_error("cannot create a socket", errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    last_error = errno;
    close(fd);
    fd = -1;
  }
  if (fd < 0) return os_error("no running copy answers", last_error);

  // One deadline covers both sending and waiting for the answer; remaining_ms clamps at 0, so poll
  // then returns at once and the step fails.
  const auto deadline = std::chrono::steady_clock::now() + timing.answer_wait;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };

  std::string frame = encode_hand_over(hand_over);
  std::size_t sent = 0;
  velmora::Status status;
  while (sent < frame.size()) {
    pollfd ready{fd, POLLOUT, 0};
    int waited = poll(&ready, 1, remaining_ms());
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) {
      status = velmora::Error{"the running copy did not take the hand-over"};
      break;
    }
    // Partial sends advance `sent`. MSG_NOSIGNAL turns a closed receiver into an error instead of
    // SIGPIPE.
    ssize_t put = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (put < 0) {
      status = os_error("cannot send the hand-over", errno);
      break;
    }
    sent += static_cast<std::size_t>(put);
  }
  // Runs only if the whole frame went out, and passes through once unless poll is interrupted.
  while (status) {
    pollfd ready{fd, POLLIN, 0};
    int waited = poll(&ready, 1, remaining_ms());
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) {
      status = velmora::Error{"the running copy did not answer in time"};
      break;
    }
    char answer = 0;
    // A closed connection reads 0 bytes and fails here, like a wrong byte.
    if (recv(fd, &answer, 1, 0) != 1 || answer != ANSWER) {
      status = velmora::Error{"the running copy closed without answering"};
    }
    break;
  }
  close(fd);
  return status;
}

}  // namespace velmora
