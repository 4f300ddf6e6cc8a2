// Velmora's entry routine: the shell around the cash-register web application, with the receipt
// agent inside.
#include "app_config.h"
#include "entry.h"

int main() {
  shell::run_velmora(shell::generated_context);
}
