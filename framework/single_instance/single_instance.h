// The single-instance facility: one running copy per user session and application identifier.
// The first copy holds the claim and receives hand-overs on the main thread's GLib main loop;
// a later start sends its arguments and working directory to it and ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/result.h"

typedef struct _GMainContext GMainContext;

namespace velmora {

// What a later start hands to the running copy. Both are valid UTF-8: sequences that are not
// valid text arrive as U+FFFD.
struct HandOver {
  std::vector<std::string> arguments;  // the program name as started, then each argument
  std::string working_directory;       // empty when it could not be read
};

using HandOverCallback = std::function<void(HandOver)>;

// How long a later start looks for the receiver and waits for its answer.
struct HandOverTiming {
  int find_attempts = 40;
  std::chrono::milliseconds find_interval{25};
  std::chrono::milliseconds answer_wait{10000};
};

// The first copy's claim and receiver. The claim lasts as long as this object (in the product:
// as long as the process).
class InstanceReceiver {
 public:
  virtual ~InstanceReceiver() = default;
};

// Another copy holds the claim.
struct OtherCopyRunning {};

using ClaimOutcome = std::variant<std::unique_ptr<InstanceReceiver>, OtherCopyRunning>;

// Takes the claim for `identifier`, or finds that another copy holds it. The first copy's
// receiver is served by `context` (the main thread's); each hand-over goes to `on_hand_over` on
// that thread, and the sender gets its answer after the callback has returned.
velmora::Result<ClaimOutcome> claim_single_instance(std::string_view identifier,
                                                    GMainContext* context,
                                                    HandOverCallback on_hand_over);

// This process's own hand-over: its command line and working directory.
HandOver current_hand_over();

// Finds the running copy's receiver, sends `hand_over` and waits for the answer, all within
// `timing`. An error says why nothing was handed over or answered; callers ignore it.
velmora::Status send_hand_over(std::string_view identifier, const HandOver& hand_over,
                               const HandOverTiming& timing = {});

// The whole check as the application runs it while it is built: the first copy gets its
// receiver back; a later start hands over and ends the process with exit code 0.
velmora::Result<std::unique_ptr<InstanceReceiver>> enforce_single_instance(
    std::string_view identifier, GMainContext* context, HandOverCallback on_hand_over);

// Where the claim's files live: $XDG_RUNTIME_DIR, or else a private per-user folder in /tmp.
velmora::Result<std::string> single_instance_dir(std::string_view identifier);

}  // namespace velmora
