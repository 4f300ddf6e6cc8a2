# The one routine of the install scripts (sourced by them): installs the Debian packages that
# are missing. Idempotent: when everything is already there it only checks and returns.

# install_missing_packages [--no-service-start] PACKAGE...
# With --no-service-start the packages' services are kept from starting while they are
# installed (a policy-rc.d that refuses every start, removed again afterwards).
install_missing_packages() {
  local block_services=0
  if [ "${1:-}" = "--no-service-start" ]; then
    block_services=1
    shift
  fi

  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi

  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  local made_policy=0
  if [ "$block_services" -eq 1 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod +x /usr/sbin/policy-rc.d
    made_policy=1
  fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$made_policy" -eq 1 ]; then $sudo rm -f /usr/sbin/policy-rc.d; fi
}
