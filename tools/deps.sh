# Installs the Debian packages the build and the tests need, when missing.
# Sourced by run.sh and test.sh.
QEL_BUILD_PACKAGES="g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev qt6-multimedia-dev \
libcurl4-openssl-dev libjpeg-dev zlib1g-dev libminizip-dev libcpp-httplib-dev libgtest-dev libssl-dev \
fonts-dejavu-core qt6-webengine-dev"
QEL_TEST_PACKAGES="python3 python3-pymodbus python3-serial python3-serial-asyncio python3-aiosmtpd socat \
libmodbus-dev curl zip chromium openssl lua5.4 valgrind iproute2 clang-format clang-tidy cppcheck wrk nginx-light \
xvfb openbox xdotool x11-utils"
QEL_FUZZ_PACKAGES="clang libclang-rt-14-dev"

qel_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
