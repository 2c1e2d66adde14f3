#!/usr/bin/env bash
# Installs the Debian packages Mavrel needs to build, test and run. Idempotent: when every package
# is present it says so and does nothing else.
set -euo pipefail

packages=(
    g++-12              # compiler for the program, tests and sanitizer builds
    cmake               # build system
    ninja-build         # build tool
    ccache              # compiler cache for repeated builds
    clang               # libFuzzer build of the fuzz targets
    libclang-rt-14-dev  # clang's sanitizer and libFuzzer runtimes
    clang-format        # make format: the house style of .clang-format
    libgtest-dev        # unit tests
    libgmock-dev        # unit tests (matchers, test doubles)
    libbenchmark-dev    # programs in bench/
    uuid-dev            # random UUIDs
    libtiff-dev         # decoded camera frames pass through uncompressed TIFF files
    libtiff-tools       # tiffinfo, an independent reader of the written TIFF files
    tzdata              # time-zone rules for the date tests
    util-linux          # unshare, mount, setarch for the mount and tsan stages
    coreutils           # GNU date as the reference of the date tests
    findutils           # test scripts
    python3             # helper scripts
    qt6-base-dev        # reports, images and desktop services; the user interface
    libplist-utils      # plistutil, an independent reader for the property-list tests
    libxml2-dev         # XML checks of written reports
    libxml2-utils       # xmllint, an independent checker of MHL files
    libssl-dev          # MD5, SHA-1, SHA-256, SHA-512 checksums
    libxxhash-dev       # xxHash-64 checksum
    xxhash              # xxhsum, an independent reference for the checksum tests
    libutfcpp-dev       # UTF-8 checks and repair of texts from cards and files
    libboost-iostreams-dev # the buffered stream over Sony MXF clips
    libjsmn-dev         # JSON tokens of camera metadata in the MXF library
    file                # file(1), an independent check of written image files
    libblkid-dev        # file-system UUIDs of volumes (bookmarks, volume descriptions)
    e2fsprogs           # mkfs.ext4 for the card images of the mount tests
    btrfs-progs         # mkfs.btrfs for the Btrfs drive of the test that finds every copy named on the medium
    libavformat-dev     # QuickTime and MPEG-4 movies of the clip tasks
    libavcodec-dev      # decoding the clips' frames for thumbnails
    libavutil-dev       # FFmpeg's common types
    libswscale-dev      # clip frames into RGB
    ffmpeg              # ffprobe/ffmpeg, independent readers of MXF and video files in tests
    mediainfo           # an independent reader of MXF structure in tests
    jq                  # JSON checks in tests
    procps              # free, an independent reference for the system-information tests
    openssl             # openssl dgst and speed, a second checksum reference and the hash-rate benchmark
    util-linux-extra    # fincore, page-cache residency in the copy tests
    dosfstools          # mkfs.vfat for FAT card images
    exfatprogs          # mkfs.exfat for exFAT card images
    exfat-fuse          # mount.exfat-fuse: exFAT destinations through FUSE in the mount tests
    fusefat             # FAT destinations through FUSE where the kernel has no vfat (the file-size refusal test)
    fuse3               # fusermount3 and the FUSE helpers exfat-fuse runs with
    libudev-dev         # block-device attributes from sysfs and the udev database
    fonts-dejavu-core   # a font for the PDF reports on a bare machine; DejaVu Sans Mono sets checksums and paths
    fonts-dejavu-extra  # the thin face of the splash title (DejaVu Sans ExtraLight)
    fonts-wqy-microhei  # CJK names in the PDF reports, as text a reader copies out unchanged
    fonts-noto-cjk      # CJK characters the PDF reports' first CJK face lacks
    fonts-symbola       # emoji in the PDF reports, as outlines the PDF writer can embed
    fonts-noto-core     # names in Devanagari, Tamil, Thai, Hebrew, Arabic and the other scripts in the PDF reports
    fonts-urw-base35    # CFF-flavoured faces alone: the PDF report test of a machine without TrueType faces
    libharfbuzz-dev     # the PDF reports' texts shaped, and only the glyphs they draw embedded (HarfBuzz's subsetter)
    libfribidi-dev      # right-to-left names in the PDF reports, ordered by the Unicode bidirectional algorithm
    libicu-dev          # Unicode properties: which characters of a name the PDF reports show as their code
    libfontconfig-dev   # the installed face that draws each character of the PDF reports
    zlib1g-dev          # the PDF reports' compressed page streams
    poppler-utils       # pdfinfo, pdftotext, pdftoppm: independent readers of the PDF reports
    "libreoffice-calc-nogui|libreoffice-calc" # the spreadsheet users open the CSV reports in: its own import finds no formula (a full LibreOffice counts)
    mupdf-tools         # mutool: a second reader of the PDF reports' text and pages
    python3-pypdf       # pypdf (run by Debian's /usr/bin/python3): a third reader of the PDF reports' text
    qpdf                # qpdf --check, an independent checker of the PDF reports' structure
    fdisk               # sfdisk, partition tables on the loop devices of the disk tests
    dbus-daemon         # dbus-run-session and private buses for the desktop-service tests
    xdg-utils           # xdg-open: the program opens files, folders and web pages with the desktop's programs
    desktop-file-utils  # desktop-file-validate, a checker of the installed desktop entry
    libcanberra-dev     # alert sounds through the desktop's sound server
    sound-theme-freedesktop # the sounds of the alert events ("complete", "dialog-error", "bell")
    binutils            # readelf: the libraries the program links, checked against its licence notices
    libxcb1-dev         # the program tries the X11 display before Qt would abort without one
    libwayland-dev      # ... and the Wayland display
    qt6-wayland         # Qt's Wayland platform plug-in: without it the window cannot open on a Wayland-only session
    weston              # a Wayland compositor of the tests' own (headless, or on their X display), on which the program opens its window
    xvfb                # displays of the tests' own: the program's display check, activation and focus as on a desktop
    openbox             # the window manager on that display, which decides which window is active
    xdotool             # real key presses on that display, through the X server and the window manager
    x11-utils           # xprop, an independent reader of the window's class on that display
)

# "a|b": either package will do; the first is installed when neither is (never one that apt would
# install by removing the other).
installed() {
    local alternative status
    for alternative in ${1//|/ }; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$alternative" 2>/dev/null || true)
        [ "$status" = "installed" ] && return 0
    done
    return 1
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("${package%%|*}")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages are present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "install-deps: not root and no sudo; install these packages: ${missing[*]}" >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    # One unknown package makes apt refuse the whole list: install the rest one by one.
    for package in "${missing[@]}"; do
        "${as_root[@]}" apt-get install -y -q --no-install-recommends "$package" || true
    done
fi

failed=()
for package in "${missing[@]}"; do
    installed "$package" || failed+=("$package")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "install-deps: could not install: ${failed[*]}" >&2
    exit 1
fi
echo "install-deps: done"
