#!/usr/bin/env bash
# Checks the Debian package that CPack makes from a build tree.
# Usage: package_case.sh <case> <build dir> <work dir>
#   build     makes the package in <work dir> and unpacks it (run first)
#   contents  its file list, conffile, service command and dependencies
#   version   the unpacked program runs, with and without the shipped
#             configuration
#   lintian   lintian reports no error
#   unit      systemd-analyze verify passes on the service without a
#             message; the system user file is valid
# A case whose tool is missing is skipped (status 77), not failed.
set -u
case_name=$1
build=$2
work=$3
root=$work/root

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (scripts/setup installs it)"
      exit 77
    fi
  done
}

fail() {
  echo "$*"
  exit 1
}

package() {
  ls "$work"/ismwave_*.deb
}

case "$case_name" in
  build)
    need cpack dpkg-deb dpkg-shlibdeps
    rm -rf "$work"
    mkdir -p "$work"
    cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack failed"; }
    [ "$(package | wc -l)" = 1 ] || fail "expected one package in $work"
    dpkg-deb -x "$(package)" "$root" || fail "cannot unpack $(package)"
    ;;

  contents)
    need dpkg-deb dpkg-shlibdeps
    deb=$(package) || exit 1
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    [ "$(basename "$deb")" = "ismwave_${version}_$(dpkg --print-architecture).deb" ] ||
      fail "unexpected package name $(basename "$deb")"
    diff -u - <(dpkg-deb -c "$deb" | awk '{print $1, $6}') <<'EOF' || fail "file list differs"
drwxr-xr-x ./etc/
drwxr-xr-x ./etc/ismwave/
-rw-r--r-- ./etc/ismwave/ismwave.conf
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/ismwave
drwxr-xr-x ./usr/lib/
drwxr-xr-x ./usr/lib/systemd/
drwxr-xr-x ./usr/lib/systemd/system/
-rw-r--r-- ./usr/lib/systemd/system/ismwave.service
drwxr-xr-x ./usr/lib/sysusers.d/
-rw-r--r-- ./usr/lib/sysusers.d/ismwave.conf
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/ismwave/
-rw-r--r-- ./usr/share/doc/ismwave/README.md
-rw-r--r-- ./usr/share/doc/ismwave/changelog.gz
-rw-r--r-- ./usr/share/doc/ismwave/copyright
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/ismwave.1.gz
EOF
    # the shipped files are the project's own
    source_dir=$(dirname "$0")/..
    cmp "$root/etc/ismwave/ismwave.conf" "$source_dir/conf/ismwave.conf" || fail "conffile is not conf/ismwave.conf"
    cmp "$root/usr/share/doc/ismwave/README.md" "$source_dir/README.md" || fail "README differs"
    [ "$(zcat "$root/usr/share/man/man1/ismwave.1.gz" | sed -n 's/^\.SH //p' | tr '\n' ' ')" = \
      'NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES "SEE ALSO" ' ] ||
      fail "manual page sections differ"
    [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/ismwave/ismwave.conf ] ||
      fail "the configuration is not the one conffile"
    [ "$(grep '^ExecStart=' "$root/usr/lib/systemd/system/ismwave.service")" = \
      "ExecStart=/usr/bin/ismwave -c /etc/ismwave/ismwave.conf" ] || fail "service runs another command"
    # the library dependencies are what dpkg-shlibdeps finds in the binary
    (cd "$work" && mkdir -p debian && touch debian/control &&
      dpkg-shlibdeps -O "$root/usr/bin/ismwave" 2>/dev/null) >"$work/shlibs" || fail "dpkg-shlibdeps failed"
    want="adduser, $(sed -n 's/^shlibs:Depends=//p' "$work/shlibs")"
    got=$(dpkg-deb -f "$deb" Depends)
    [ "$got" = "$want" ] || fail "Depends: $got, expected $want"
    case "$got" in *librtlsdr0*) ;; *) fail "no dependency on the receiver library: $got" ;; esac
    ;;

  version)
    [ -x "$root/usr/bin/ismwave" ] || fail "no program in the package"
    banner='ismwave version nightly branch  at 202302191857 inputs file rtl_tcp RTL-SDR
Use -h for usage help and see README.md for documentation.'
    out=$("$root/usr/bin/ismwave" -c '' -V 2>&1) || fail "ismwave -V failed: $out"
    [ "$out" = "$banner" ] || fail "ismwave -V printed: $out"
    # every line of the shipped configuration is a comment or a default
    out=$("$root/usr/bin/ismwave" -c "$root/etc/ismwave/ismwave.conf" -V 2>&1) ||
      fail "the shipped configuration is refused: $out"
    [ "$out" = "$banner" ] || fail "with the shipped configuration ismwave -V printed: $out"
    ;;

  lintian)
    need lintian
    deb=$(package) || exit 1
    # root is how CI runs; lintian's remark on it is no finding
    lintian --fail-on error --info "$deb" 2>&1 | grep -v '^running with root privileges'
    [ "${PIPESTATUS[0]}" = 0 ] || fail "lintian reports errors"
    ;;

  unit)
    need systemd-analyze systemd-sysusers
    unit=$root/usr/lib/systemd/system/ismwave.service
    [ -f "$unit" ] || fail "no service in the package"
    # verify checks that the command exists, so the unit names the unpacked
    # program, and Documentation= finds the unpacked manual page
    mkdir -p "$work/verify"
    sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$unit" >"$work/verify/ismwave.service"
    out=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/verify/ismwave.service" 2>&1) ||
      fail "systemd-analyze verify failed: $out"
    # unknown keys and bad values are only warned about
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    mkdir -p "$work/sysusers-root"
    out=$(systemd-sysusers --dry-run --root="$work/sysusers-root" "$root/usr/lib/sysusers.d/ismwave.conf" 2>&1) ||
      fail "systemd-sysusers refuses the user file: $out"
    case "$out" in *"Creating user 'ismwave'"*) ;; *) fail "no ismwave user: $out" ;; esac
    ;;

  *) fail "unknown case $case_name" ;;
esac
exit 0
