# Shared by scripts/test.sh, scripts/run.sh and scripts/bench.sh: installs what
# is missing, builds, and runs a Wine session (display, prefix, wineserver).
# Source it; it defines functions only.

TQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TQ_BUILD="${TQ_BUILD:-$TQ_ROOT/build}"
WINE64="$TQ_ROOT/scripts/wine64.sh"
WINESERVER=/usr/lib/wine/wineserver64

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

tq_install_packages() {
    local packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-x86-64
                    binutils-mingw-w64-i686 wine64 xvfb xdotool x11-utils cmake ninja-build googletest python3 python3-fonttools
                    dpkg-dev patch pulseaudio pulseaudio-utils openssl osslsigncode locales nsis
                    # Fonts of every script the program's languages are written in (Wine draws
                    # and measures the texts with the system's fonts): Latin, Greek, Cyrillic,
                    # Arabic, Hebrew, Devanagari, Bengali, Tamil, Thai, Georgian, Armenian
                    # (noto-core, noto-ui-core, dejavu-core) and Chinese, Japanese, Korean (noto-cjk).
                    fonts-noto-core fonts-noto-ui-core fonts-noto-cjk fonts-dejavu-core)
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

# tq_fetch_oscpack: the OSC library is built from Debian's source package with
# the cross compiler; its sources are fetched once into build/deps and never
# kept in the repository. Sets TQ_OSCPACK_DIR to the unpacked source folder.
TQ_APT_SRC_LIST=/etc/apt/sources.list.d/tavimo-src.sources
tq_fetch_oscpack() {
    local deps="$TQ_BUILD/deps"
    TQ_OSCPACK_DIR=""
    local found
    for found in "$deps"/oscpack-*/; do
        [ -f "$found/osc/OscReceivedElements.cpp" ] && TQ_OSCPACK_DIR="${found%/}"
    done
    if [ -z "$TQ_OSCPACK_DIR" ]; then
        if ! tq_has_deb_src; then
            log "adding a deb-src entry ($TQ_APT_SRC_LIST)"
            # The same mirrors, suites, components and keys as the binary
            # entries, for source packages.
            if [ -f /etc/apt/sources.list.d/debian.sources ]; then
                sed -e 's/^Types:.*/Types: deb-src/' -e '/^#/d' /etc/apt/sources.list.d/debian.sources \
                    > "$TQ_APT_SRC_LIST"
            else
                # An older one-line sources.list: the same lines for sources.
                sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
                    > /etc/apt/sources.list.d/tavimo-src.list
            fi
            apt-get update -q >/dev/null || apt-get update
        fi
        log "fetching the oscpack source package"
        mkdir -p "$deps"
        (cd "$deps" && apt-get source -q oscpack >/dev/null 2>&1) || \
            (cd "$deps" && apt-get update -q >/dev/null && apt-get source oscpack)
        for found in "$deps"/oscpack-*/; do
            [ -f "$found/osc/OscReceivedElements.cpp" ] && TQ_OSCPACK_DIR="${found%/}"
        done
        if [ -z "$TQ_OSCPACK_DIR" ]; then
            log "the oscpack source package could not be fetched"
            return 1
        fi
    fi
    tq_patch_oscpack || return 1
    export TQ_OSCPACK_DIR
}

# tq_patch_oscpack: our patches to the unpacked source package, each applied
# once: a patch that reverses cleanly is in already (a build/deps unpacked and
# patched by an earlier run).
tq_patch_oscpack() {
    local p
    for p in "$TQ_ROOT"/cmake/oscpack-*.patch; do
        [ -f "$p" ] || continue
        patch -d "$TQ_OSCPACK_DIR" -p1 -R --dry-run -s -f <"$p" >/dev/null 2>&1 && continue
        if ! patch -d "$TQ_OSCPACK_DIR" -p1 -N -s -f <"$p" >/dev/null; then
            log "the oscpack patch $(basename "$p") does not apply to $TQ_OSCPACK_DIR"
            return 1
        fi
        log "applied $(basename "$p") to oscpack"
    done
}

# tq_fetch_vosk: the Vosk library of the npm package, for the test that binds
# the real library; fetched once into build/deps, never shipped. A failed
# fetch fails that test.
tq_fetch_vosk() {
    local dir="$TQ_BUILD/deps/vosk-0.3.39"
    [ -f "$dir/package/lib/win-x86_64/libvosk.dll" ] && return 0
    command -v npm >/dev/null 2>&1 || { log "npm is missing: the real Vosk library is not fetched"; return 0; }
    log "fetching the npm package vosk 0.3.39"
    mkdir -p "$dir"
    if (cd "$dir" && npm pack -q vosk@0.3.39 >/dev/null 2>&1 && tar xzf vosk-0.3.39.tgz package/lib/win-x86_64); then
        rm -f "$dir/vosk-0.3.39.tgz"
    else
        log "the npm package vosk 0.3.39 could not be fetched"
    fi
    return 0
}

tq_has_deb_src() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && grep -qE '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -qE '^Types:.*deb-src' "$f" && return 0
    done
    return 1
}

# tq_configure ARCH [cmake options...]: ARCH is x64 or x86.
tq_configure() {
    local arch="$1"; shift
    local toolchain=mingw-x86_64.cmake
    [ "$arch" = x86 ] && toolchain=mingw-i686.cmake
    local dir="$TQ_BUILD/$arch"
    tq_fetch_oscpack
    if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -qF "TQ_OSCPACK_DIR:PATH=$TQ_OSCPACK_DIR" "$dir/CMakeCache.txt"; then
        cmake -S "$TQ_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$TQ_ROOT/cmake/$toolchain" \
            -DTQ_OSCPACK_DIR:PATH="$TQ_OSCPACK_DIR" "$@" >/dev/null
    fi
}

# tq_build ARCH [cmake options...]: every target of ARCH (x64 or x86).
tq_build() {
    local arch="$1"
    [ "$arch" = x64 ] && tq_fetch_vosk
    tq_configure "$@"
    cmake --build "$TQ_BUILD/$arch" -- -k 0
}

# tq_build_targets ARCH TARGET...: only the named targets and what they need.
tq_build_targets() {
    local arch="$1"; shift
    tq_configure "$arch"
    cmake --build "$TQ_BUILD/$arch" --target "$@"
}

_tq_started_xvfb=""
_tq_started_server=""
_tq_started_pulse=""

# tq_pulse_start DIR: a private sound server for Wine: PulseAudio started as
# this user without its configuration files (-n), its socket in DIR, one null
# sink whose monitor is the default source, so that a captured microphone
# hears what is played. PULSE_SERVER is the one place its address is given;
# every Wine process started afterwards (and pactl, paplay) uses it.
tq_pulse_start() {
    local dir="$1"
    mkdir -p "$dir"
    export PULSE_SERVER="unix:$dir/native"
    rm -f "$dir/native"
    HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --disable-shm=yes \
        -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        -L "module-null-sink sink_name=tq_null rate=44100 channels=2" >"$dir/pulseaudio.log" 2>&1 &
    _tq_started_pulse=$!
    # Waits for the server while it runs: on a loaded machine its start takes
    # far longer than on a quiet one. Two minutes bound a server that hangs.
    local ready=""
    for _ in $(seq 1200); do
        if pactl info >/dev/null 2>&1; then ready=1; break; fi
        kill -0 "$_tq_started_pulse" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$ready" ]; then
        log "the sound server did not start (see $dir/pulseaudio.log)"
        return 1
    fi
    pactl set-default-sink tq_null
    pactl set-default-source tq_null.monitor
    log "sound server $PULSE_SERVER"
}

tq_pulse_stop() {
    if [ -n "$_tq_started_pulse" ]; then
        kill "$_tq_started_pulse" 2>/dev/null || true
        wait "$_tq_started_pulse" 2>/dev/null || true
        _tq_started_pulse=""
    fi
}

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
        # Xvfb picks a free display itself and writes its number: two runs
        # started at once never share a display (and so a pointer).
        local fifo
        fifo=$(mktemp -u)
        mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
        _tq_started_xvfb=$!
        local n
        # The number comes once the display is up; a server that ends first
        # closes the pipe, and two minutes bound one that hangs.
        read -r -t 120 n <"$fifo" || true
        rm -f "$fifo"
        if [ -z "$n" ]; then
            log "the virtual display did not start"
            return 1
        fi
        export DISPLAY=":$n"
        local up=""
        for _ in $(seq 1200); do
            if xdpyinfo >/dev/null 2>&1; then up=1; break; fi
            kill -0 "$_tq_started_xvfb" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$up" ]; then
            log "the virtual display $DISPLAY did not answer"
            return 1
        fi
        log "virtual display $DISPLAY"
    fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p
    _tq_started_server=1
    log "creating the Wine prefix"
    "$WINE64" wineboot -i >/dev/null 2>&1
    "$WINE64" winecfg /v win10 >/dev/null 2>&1
    # A Wine desktop window of the screen's size: Wine then draws the window
    # frames itself, as Windows does, instead of leaving them to an X window
    # manager that a virtual display does not have.
    local size
    size=$(xdpyinfo | awk '/dimensions:/ && !n {print $2; n=1}')
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "${size:-1280x1024}" /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseSpeed /t REG_SZ /d 0 /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold1 /t REG_SZ /d 0 /f >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold2 /t REG_SZ /d 0 /f >/dev/null 2>&1
    # The desktop settings take effect when the desktop process starts anew,
    # and creating the prefix leaves two service managers running, which
    # answer in turn and each know only their own services: start anew.
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -p
    # Without the taskbar the program would take the secure-desktop path. A
    # loaded machine preparing several prefixes at once takes its time.
    local probe="$TQ_BUILD/x64/bin/tqprobe.exe"
    # The desktop, its taskbar with it, stays up until the session ends (see
    # tqprobe's hold-desktop); the wineserver's end ends this process too. It
    # keeps none of this shell's descriptors, which would hold a caller's pipe.
    "$WINE64" "$probe" hold-desktop </dev/null >/dev/null 2>&1 &
    if ! "$WINE64" "$probe" find Shell_TrayWnd 120000 >/dev/null 2>&1; then
        log "the desktop's taskbar did not appear"
        return 1
    fi
}

# Test sessions. A session is a virtual display, a Wine prefix with its own
# wineserver, and a sound server: what a test can see or disturb of another
# (the pointer, the windows in front, named kernel objects such as the
# single-instance mutex, the files of %APPDATA% and %ProgramData%, services,
# registered stand-ins, the null sink). Tests that need any of those to
# themselves hold one of the numbered sessions (CTest hands out its id, see
# tests/tests.cmake); all other tests share the session "shared". Things of
# the host (UDP ports, files outside the prefixes) stay guarded by CTest's
# resource locks.

# tq_session_start DIR: a session in DIR, prepared as tq_wine_start prepares
# a prefix, on a virtual display of its own. Writes DIR/env (what a test in it
# exports) and DIR/pids (the display and the sound server). Run it in a
# subshell: it changes the environment.
tq_session_start() {
    local dir="$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/pids"
    tq_pulse_start "$dir/pulse" || return 1
    echo "$_tq_started_pulse" >>"$dir/pids"
    unset DISPLAY
    local started=0
    tq_wine_start "$dir/prefix" || started=1
    [ -n "$_tq_started_xvfb" ] && echo "$_tq_started_xvfb" >>"$dir/pids"
    [ "$started" = 0 ] || return 1
    # A process that crashes in a test prefix is recorded and ended at once:
    # Wine's own debugger would open its crash window and hold the process
    # until the test's time-out. The prefix's debugger is tqcrash, which
    # writes the crash (process, exception, address, module and offset) to
    # the crash log of the test that started the process (%TQ_CRASH_LOG%, see
    # scripts/wine-emu.sh), else to the session's crashes.log, and then ends
    # the process with the exception's code. Only test prefixes:
    # scripts/run.sh keeps Wine's own.
    local recorder
    recorder="Z:$(echo "$TQ_BUILD/x64/bin/tqcrash.exe" | tr / '\\')"
    local session_log
    session_log="Z:$(echo "$dir/crashes.log" | tr / '\\')"
    "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f \
        >/dev/null 2>&1
    "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
        /d "\"$recorder\" \"$session_log\" %ld %ld" /f >/dev/null 2>&1
    printf 'export DISPLAY=%q WINEPREFIX=%q PULSE_SERVER=%q\n' "$DISPLAY" "$WINEPREFIX" "$PULSE_SERVER" >"$dir/env"
}

# tq_session_stop DIR: ends the wineserver, the display and the sound server
# of the session in DIR.
tq_session_stop() {
    local dir="$1" pid
    [ -d "$dir/prefix" ] && (WINEPREFIX="$dir/prefix" "$WINESERVER" -k 2>/dev/null) || true
    if [ -f "$dir/pids" ]; then
        while read -r pid; do
            [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
        done <"$dir/pids"
    fi
}

# tq_sessions_start ROOT COUNT: the session "shared" and the sessions 1 to
# COUNT under ROOT, prepared side by side (a prefix takes about 10 s to make);
# ROOT/resources.json lists the numbered ones for CTest. Exports the shared
# session's environment and TQ_SESSIONS (ROOT) for scripts/wine-emu.sh.
_tq_session_starters=()
tq_sessions_start() {
    local root="$1" count="$2" name failed=""
    mkdir -p "$root"
    local names=(shared)
    for ((name = 1; name <= count; name++)); do names+=("$name"); done
    log "preparing ${#names[@]} Wine sessions"
    _tq_session_starters=()
    for name in "${names[@]}"; do
        (tq_session_start "$root/$name") >"$root/$name.log" 2>&1 &
        _tq_session_starters+=($!)
    done
    local i
    for i in "${!names[@]}"; do
        if ! wait "${_tq_session_starters[$i]}"; then
            failed=1
            log "session ${names[$i]} did not start:"
            cat "$root/${names[$i]}.log"
        fi
    done
    _tq_session_starters=()
    [ -z "$failed" ] || return 1
    {
        printf '{"version": {"major": 1, "minor": 0}, "local": [{"session": ['
        for ((name = 1; name <= count; name++)); do
            [ "$name" -gt 1 ] && printf ', '
            printf '{"id": "%d", "slots": 1}' "$name"
        done
        printf ']}]}\n'
    } >"$root/resources.json"
    source "$root/shared/env"
    export TQ_SESSIONS="$root"
}

# tq_sessions_stop ROOT: ends every session under ROOT (and the preparation of
# those still being made).
tq_sessions_stop() {
    local root="$1" pid dir
    for pid in "${_tq_session_starters[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${_tq_session_starters[@]}"; do wait "$pid" 2>/dev/null || true; done
    _tq_session_starters=()
    for dir in "$root"/*/; do
        [ -d "$dir" ] && tq_session_stop "${dir%/}"
    done
}

# tq_enter_test_session: in a test that CTest gave a session (the variables
# CTEST_RESOURCE_GROUP_*), exports that session's display, prefix and sound
# server; other tests keep the shared session's.
tq_enter_test_session() {
    local group="${CTEST_RESOURCE_GROUP_0_SESSION:-}"
    [ -n "$group" ] && [ -n "${TQ_SESSIONS:-}" ] || return 0
    local id="${group#id:}"
    id="${id%%,*}"
    source "$TQ_SESSIONS/$id/env"
}

# tq_screenshot_main_window BIN_DIR PNG: waits up to 30 s for the program's
# main window, then saves a picture of it as drawn on the screen to PNG (a
# Linux path). Prints the window handle; false when there is no window or no
# picture.
tq_screenshot_main_window() {
    local bin="$1" png="$2" window
    window=$("$WINE64" "$bin/tqprobe.exe" find Tavimo 30000 visible | tr -d '\r') || return 1
    # Give the bar a moment to finish drawing after it shows.
    sleep 1
    "$WINE64" "$bin/tqprobe.exe" screenshot 'Z:'"$(echo "$png" | tr / '\\')" "$window" >/dev/null || return 1
    echo "$window"
}
