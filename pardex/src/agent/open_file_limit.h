// The process's limit on open descriptors, raised at the agent's start so that many client
// connections cannot make the listener's accept fail. One implementation per platform in
// platform/.
#pragma once

namespace pardex {

// Raises the limit as far as the process may without privileges; a failure leaves it as it
// was, and nothing is reported.
void raise_open_file_limit();

}  // namespace pardex
