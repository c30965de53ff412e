# Shared by scripts/test.sh, scripts/run.sh and scripts/bench.sh: installs what
# is missing, builds, and runs a Wine session (display, prefix, wineserver).
# Source it; it defines functions only.

TQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TQ_BUILD="${TQ_BUILD:-$TQ_ROOT/build}"
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

tq_install_packages() {
    local packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-x86-64
                    binutils-mingw-w64-i686 wine64 xvfb xdotool x11-utils cmake ninja-build googletest python3)
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q >/dev/null || apt-get update
        apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || \
            apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# tq_build ARCH [cmake options...]: ARCH is x64 or x86.
tq_build() {
    local arch="$1"; shift
    local toolchain=mingw-x86_64.cmake
    [ "$arch" = x86 ] && toolchain=mingw-i686.cmake
    local dir="$TQ_BUILD/$arch"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$TQ_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$TQ_ROOT/cmake/$toolchain" "$@" >/dev/null
    fi
    cmake --build "$dir" -- -k 0
}

_tq_started_xvfb=""
_tq_started_server=""

tq_wine_stop() {
    if [ -n "$_tq_started_server" ]; then
        WINEPREFIX="$WINEPREFIX" "$WINESERVER" -k 2>/dev/null || true
        _tq_started_server=""
    fi
    if [ -n "$_tq_started_xvfb" ]; then
        kill "$_tq_started_xvfb" 2>/dev/null || true
        wait "$_tq_started_xvfb" 2>/dev/null || true
        _tq_started_xvfb=""
    fi
}

# tq_wine_start PREFIX_DIR: a display (the one given, else a virtual one), a
# fresh prefix set to Windows 10 without pointer acceleration, one persistent
# wineserver, and the desktop's taskbar window up.
tq_wine_start() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
        local n
        for n in $(seq 90 120); do
            [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
        done
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        _tq_started_xvfb=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
        log "virtual display $DISPLAY"
    fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p
    _tq_started_server=1
    log "creating the Wine prefix"
    "$WINE64" wineboot -i >/dev/null 2>&1
    "$WINE64" winecfg /v win10 >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseSpeed /t REG_SZ /d 0 /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold1 /t REG_SZ /d 0 /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold2 /t REG_SZ /d 0 /f >/dev/null 2>&1
    # Creating the prefix leaves two service managers running, which answer
    # in turn and each know only their own services: start the session anew.
    "$WINESERVER" -k
    "$WINESERVER" -p
    # Without the taskbar the program would take the secure-desktop path.
    local probe="$TQ_BUILD/x64/bin/tqprobe.exe"
    if ! "$WINE64" "$probe" find Shell_TrayWnd 30000 >/dev/null 2>&1; then
        log "the desktop's taskbar did not appear"
        return 1
    fi
}
