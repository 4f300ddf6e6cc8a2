// The HTTP server on Windows: a listener broken under the accept loop by closing its handle.
#include "http_server_test.h"

namespace pardex::testing {

void break_listener_under_accept(Socket::Native listener) {
  Socket alias(listener);
  alias.close();
}

}  // namespace pardex::testing
