// A small program on the single-instance facility, for the two-process tests. The first copy
// prints "claimed", optionally keeps its main thread busy for a while without serving events
// ("--busy-ms N", then "serving"), and prints one line per hand-over:
// "hand-over thread=<main|other> cwd=<dir> args=<arg>|<arg>|...". SIGTERM ends it with code 0.
#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "single_instance/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IDENTIFIER [--busy-ms N]\n", argv[0]);
    return 2;
  }
  const std::string identifier = argv[1];
  int busy_ms = 0;
  if (argc >= 4 && std::strcmp(argv[2], "--busy-ms") == 0) busy_ms = std::atoi(argv[3]);

  const pthread_t main_thread = pthread_self();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto receiver = velmora::enforce_single_instance(
      identifier, nullptr, [main_thread](velmora::HandOver hand_over) {
        std::string line = "hand-over thread=";
        line += pthread_equal(pthread_self(), main_thread) ? "main" : "other";
        line += " cwd=" + hand_over.working_directory + " args=";
        for (std::size_t i = 0; i < hand_over.arguments.size(); ++i) {
          if (i > 0) line += "|";
          line += hand_over.arguments[i];
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
  if (!receiver) {
    std::fprintf(stderr, "claim failed: %s\n", receiver.error().c_str());
    return 1;
  }
  std::printf("claimed\n");
  std::fflush(stdout);
  if (busy_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(busy_ms));
    std::printf("serving\n");
    std::fflush(stdout);
  }
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
