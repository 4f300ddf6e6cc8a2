// The base library's names as the agent's own: result values, the JSON value type, the fatal
// stop, strict base64, operating-system error texts, UTF-8 characters and loopback sockets,
// used inside namespace pardex without a prefix.
#pragma once

#include "velmora/base64.h"
#include "velmora/fatal.h"
#include "velmora/json.h"
#include "velmora/result.h"
#include "velmora/socket.h"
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

using velmora::accept_connection;
using velmora::close_abortively;
using velmora::connect_loopback;
using velmora::listen_loopback;
using velmora::local_port;
using velmora::receive_some;
using velmora::receive_until_end;
using velmora::send_all;
using velmora::set_receive_timeout;
using velmora::set_send_timeout;
using velmora::shutdown_both;
using velmora::shutdown_send;
using velmora::Socket;

}  // namespace pardex
