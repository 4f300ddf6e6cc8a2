// The printer routes: GET /health, GET /printers, POST /printer, POST /test and POST /drawer.
#include "printing/printer_routes.h"

#include <mutex>
#include <optional>
#include <string>

#include "json/json_body.h"
#include "printing/printing.h"
#include "store/settings.h"

namespace pardex {
namespace {

// Gives JSON null when no printer is selected, so replies always carry the "printer" or "current"
// key rather than leaving it out.
Json name_or_null(const std::optional<std::string>& name) {
  return name ? Json(*name) : Json();
}

// One 400 reply covers both a "name" that is not a string and a string that matches no listed
// entry.
RouteReply unknown_printer() {
  return error_reply(400, "Bunday printer topilmadi");
}

}  // namespace

Json printers_json(const std::vector<PrinterEntry>& entries) {
  Json list = Json::array();
  for (const PrinterEntry& entry : entries) {
    list.push_back(Json{{"name", entry.name}, {"kind", entry.kind}});
  }
  return list;
}

// Flushes the queue to the current printer before answering, so each health check also retries
// queued receipts. "navbatda" counts the queue files still left: with 3 files and the second
// failing to print, 1 is printed and 2 are reported.
RouteReply health_route(AgentContext& context, HttpRequest& /*request*/) {
  const std::optional<std::string> printer = current_printer(context);
  std::uint64_t waiting = 0;
  {
    // flush_print_queue expects its caller to hold the print lock, and the lock keeps a POST
    // /print from printing between queued receipts.
    std::lock_guard print_lock(context.print_lock);
    waiting = flush_print_queue(context, printer);
  }
  return {200, Json{{"status", "ok"},
                    {"navbatda", waiting},
                    {"printer", name_or_null(printer)},
                    {"versiya", kProtocolVersion}}};
}

RouteReply printers_route(AgentContext& context, HttpRequest& /*request*/) {
  Json list = printers_json(context.backend->list_printers());
  const std::optional<std::string> printer = current_printer(context);
  return {200, Json{{"printers", std::move(list)},
                    {"current", name_or_null(printer)},
                    {"versiya", kProtocolVersion}}};
}

// A missing or null "name" clears the selection, which sends later jobs to the system default
// printer. A string must equal, byte for byte, a name the backend lists right now.
RouteReply select_printer_route(AgentContext& context, HttpRequest& request) {
  const Result<Json> body = read_json_body(request);
  if (!body) return error_reply(400, "name kerak");
  const Json& object = body.value();
  const auto field = object.find("name");

  std::optional<std::string> choice;
  if (field != object.end() && !field->is_null()) {
    if (!field->is_string()) return unknown_printer();
    const std::string& name = field->get_ref<const std::string&>();
    bool listed = false;
    for (const PrinterEntry& entry : context.backend->list_printers()) {
      if (entry.name == name) listed = true;
    }
    if (!listed) return unknown_printer();
    choice = name;
  }

  {
    // The in-memory selection is set first and stays set even when the save below fails.
    std::lock_guard name_lock(context.selected_printer_mutex);
    context.selected_printer = choice;
  }

  // load_settings gives the empty object for a file it cannot read, so the saved file then holds
  // only "printer".
  Json settings = load_settings(context.data_dir);
  settings["printer"] = name_or_null(choice);  // an existing key keeps its place
  const Status saved = save_settings(context, settings);
  if (!saved) return disk_error_reply(saved.error());
  return {200, Json{{"status", "ok"}, {"printer", name_or_null(choice)}}};
}

// Like POST /drawer, this never queues: a failed print is answered with 503.
RouteReply test_print_route(AgentContext& context, HttpRequest& /*request*/) {
  return print_and_reply(context, test_receipt(current_printer(context)));
}

RouteReply drawer_route(AgentContext& context, HttpRequest& /*request*/) {
  return print_and_reply(context, kDrawerPulse);
}

}  // namespace pardex
