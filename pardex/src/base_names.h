// The base library's names as the agent's own: result values, the JSON value type, the fatal
// stop, strict base64, operating-system error texts and UTF-8 characters, used inside
// namespace pardex without a prefix.
#pragma once

#include "velmora/base64.h"
#include "velmora/fatal.h"
#include "velmora/json.h"
#include "velmora/result.h"
#include "velmora/system_error_text.h"
#include "velmora/utf8.h"

namespace pardex {

using velmora::Error;
using velmora::Json;
using velmora::Result;
using velmora::Status;

using velmora::fatal_stop;

using velmora::decode_base64_strict;
using velmora::filter_base64_chars;

using velmora::error_code_text;
using velmora::last_error_text;
using velmora::os_error_text;

namespace utf8 = velmora::utf8;

}  // namespace pardex
