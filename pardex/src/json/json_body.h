// Reading a POST request's body as a JSON object.
#pragma once

#include "base_names.h"
#include "http/http_message.h"

namespace pardex {

// The body as a JSON object, or the error text: the read's own text, the reader's
// description with line and column, or "obyekt kerak". An empty body is {}.
Result<Json> read_json_body(HttpRequest& request);

}  // namespace pardex
