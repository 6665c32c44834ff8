# shellcheck shell=bash
# The checks of scripts/test-install.sh on the Debian packages; sourced by it
# ($work, $root and $build set there). Each check prints one PASS, FAIL or
# SKIP line.

failures=0
passes=0
pass() { echo "PASS  $1"; passes=$((passes + 1)); }
fail() { echo "FAIL  $1"; failures=$((failures + 1)); }
skip() { echo "SKIP  $1"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
rc_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; }
has() { grep -q -- "$2" "$work/$1"; }

# Where the package puts things.
m4_program_dir=/usr/lib/mendora4/bin
m4_unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || true)
m4_unit_dir=${m4_unit_dir:-/lib/systemd/system}

# check_package_contents CLI_DEB DIALOG_DEB: what each package holds.
check_package_contents() {
  local cli=$1 dialog=$2
  rm -rf "$work/deb-cli" "$work/deb-dialog"
  dpkg-deb -x "$cli" "$work/deb-cli"
  dpkg-deb -x "$dialog" "$work/deb-dialog"
  local c=$work/deb-cli d=$work/deb-dialog p=$m4_program_dir
  check "mendora4-cli holds the command line, Docshift, libvidprobe.so and the language modules, not the dialog" \
    test -x "$c$p/mendora4-cli" -a -x "$c$p/Docshift" -a -f "$c$p/libvidprobe.so" -a -f "$c$p/zel4enu.so" \
    -a -f "$c$p/zel4deu.so" -a -f "$c$p/zel4jpn.so" -a ! -e "$c$p/Mendora4"
  check "mendora4 holds the dialog only" \
    test "$(cd "$d" && find . -type f -path "*$p/*")" = ".$p/Mendora4"
  for program in mendora4-cli Docshift; do
    check "mendora4-cli: /usr/bin/$program leads to the program folder" \
      test "$(readlink -f "$c/usr/bin/$program")" = "$c$p/$program"
  done
  check "mendora4: /usr/bin/Mendora4 leads to the program folder" \
    test "$(readlink -f "$d/usr/bin/Mendora4")" = "$d$p/Mendora4"
  check "mendora4-cli: the settings, logs and mirror index of the program folder lead to /etc, /var/log and /var/lib" \
    test "$(readlink "$c$p/etc")" = /etc/mendora4 -a "$(readlink "$c$p/logs/recover")" = /var/log/mendora4 \
    -a "$(readlink "$c$p/index")" = /var/lib/mendora4/index
  local page
  for page in man1/mendora4-cli.1 man1/Docshift.1 man8/mendora4-verify.service.8 ; do
    check "mendora4-cli: manual page $page" \
      sh -c "MANWIDTH=80 man -l '$c/usr/share/man/$page.gz' 2>&1 | grep -q '^NAME'"
  done
  check "mendora4: manual page man1/Mendora4.1" \
    sh -c "MANWIDTH=80 man -l '$d/usr/share/man/man1/Mendora4.1.gz' 2>&1 | grep -q '^NAME'"
  check "mendora4-cli: its conffiles are the suite's settings for every user and the nightly check's options" \
    test "$(dpkg-deb --ctrl-tarfile "$cli" | tar -xO ./conffiles)" = "/etc/default/mendora4-verify
/etc/xdg/Quillmark/ZEL4.reg"
  check "mendora4-cli: the bash completion" test -f "$c/usr/share/bash-completion/completions/mendora4-cli"
  check "mendora4-cli: the nightly check's service and timer" \
    test -f "$c$m4_unit_dir/mendora4-verify.service" -a -f "$c$m4_unit_dir/mendora4-verify.timer"
  check "mendora4 depends on mendora4-cli of its version and on Qt" \
    sh -c "dpkg-deb -f '$dialog' Depends | grep -q 'mendora4-cli (= $(dpkg-deb -f "$cli" Version))' &&
           dpkg-deb -f '$dialog' Depends | grep -q libqt6"
  echo "mendora4-cli Depends: $(dpkg-deb -f "$cli" Depends)"
  echo "mendora4 Depends: $(dpkg-deb -f "$dialog" Depends)"
}

# check_no_qt CLI_DEB: neither mendora4-cli's dependencies, followed through
# Debian's package lists, nor its ELF files bring in Qt.
check_no_qt() {
  local cli=$1 deps
  deps=$(dpkg-deb -f "$cli" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -v '^$')
  # shellcheck disable=SC2086
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances --no-pre-depends $deps 2>/dev/null | grep -v '^ ' | sort -u >"$work/cli-closure.txt" || true
  check "mendora4-cli: its dependencies, followed all the way, hold no Qt ($(wc -l <"$work/cli-closure.txt") packages)" \
    sh -c "[ -s '$work/cli-closure.txt' ] && ! grep -qi 'qt' '$work/cli-closure.txt'"
  local elf linked=""
  while IFS= read -r elf; do
    if ldd "$elf" 2>/dev/null | grep -qi 'libqt'; then linked+=" ${elf##*/}"; fi
  done < <(find "$work/deb-cli$m4_program_dir" -type f)
  check "mendora4-cli: no program or library of it links Qt${linked:+ (but:$linked)}" test -z "$linked"
}

# hardening_faults ELF DEBUG_FILE: the hardening features the ELF lacks, one
# word each (nothing when it has all): PIE, RELRO, BIND_NOW, the stack
# protector (every compilation unit built with -fstack-protector-strong, as
# its debugging information records) and fortified libc calls (as
# hardening-check: a file that calls fortifiable functions calls at least one
# fortified one).
hardening_faults() {
  local elf=$1 debug=$2 header programs dynamic symbols producers
  header=$(readelf -hW "$elf")
  programs=$(readelf -lW "$elf")
  dynamic=$(readelf -dW "$elf")
  symbols=$(readelf --dyn-syms -W "$elf" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  grep -q 'Type: *DYN' <<<"$header" || echo PIE
  if grep -q 'INTERP' <<<"$programs" && ! grep -q 'Flags:.* PIE' <<<"$dynamic"; then echo PIE; fi
  grep -q 'GNU_RELRO' <<<"$programs" || echo RELRO
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || echo BIND_NOW
  producers=$(readelf --debug-dump=info "$debug" 2>/dev/null | grep 'DW_AT_producer' | grep -v 'GNU AS' || true)
  if [ -z "$producers" ] || grep -qv -- '-fstack-protector-strong' <<<"$producers"; then echo stack-protector; fi
  local fortifiable='^(memcpy|memmove|mempcpy|memset|stpcpy|strcpy|strcat|strncpy|strncat|sprintf|snprintf|vsprintf|vsnprintf|fprintf|printf|vfprintf|read|pread|pread64|fread|fgets|getcwd|readlink|realpath|recv|recvfrom|wcscpy|wmemcpy|poll|ppoll)$'
  if grep -Eq "$fortifiable" <<<"$symbols" && ! grep -q '^__.*_chk$' <<<"$symbols"; then echo fortify; fi
}

# check_hardening BUILD DEB...: every ELF the packages ship is hardened, and
# its debugging information is in a -dbgsym package.
check_hardening() {
  local build=$1; shift
  local deb ddeb elf id debug faults
  rm -rf "$work/dbgsym" "$work/hardening"
  mkdir -p "$work/dbgsym" "$work/hardening"
  for ddeb in "$build"/*-dbgsym_*.ddeb; do
    [ -f "$ddeb" ] && dpkg-deb -x "$ddeb" "$work/dbgsym"
  done
  check "a -dbgsym package for each package" \
    test -f "$(ls "$build"/mendora4-cli-dbgsym_*.ddeb)" -a -f "$(ls "$build"/mendora4-dbgsym_*.ddeb)"
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$work/hardening"
  done
  local count=0
  while IFS= read -r elf; do
    [ "$(head -c 4 "$elf" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    count=$((count + 1))
    id=$(readelf -nW "$elf" | sed -n 's/.*Build ID: *//p')
    debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || [ ! -f "$debug" ]; then
      fail "hardening: ${elf#"$work/hardening"} has its debugging information in a -dbgsym package"
      continue
    fi
    faults=$(hardening_faults "$elf" "$debug" | sort -u | tr '\n' ' ')
    check "hardening: ${elf#"$work/hardening"} has PIE, full RELRO, BIND_NOW, stack protector, fortify${faults:+ (lacks: $faults)}" \
      test -z "$faults"
  done < <(find "$work/hardening" -type f)
  check "hardening: the packages' 7 ELF files were all checked ($count)" test "$count" -eq 7
}

# check_lintian FILE...: lintian reports neither an error nor a warning; its
# other remarks are shown.
check_lintian() {
  # lintian refuses nothing to root but says so on standard error.
  lintian --info --display-level '>=pedantic' "$@" 2>/dev/null >"$work/lintian.txt" || true
  cat "$work/lintian.txt"
  check "lintian: no error, no warning ($(grep -c '^[IPXN]:' "$work/lintian.txt") other remarks)" \
    sh -c "! grep -q '^[EW]:' '$work/lintian.txt'"
}

# check_units CLI_DEB: systemd-analyze verify finds nothing to say of the
# nightly check's units, nor of the example units of its manual page (the
# package's files laid out in a root of their own, with the program).
check_units() {
  local cli=$1 units=$work/units
  if ! command -v systemd-analyze >/dev/null; then
    skip "systemd-analyze verify of the nightly check's units: systemd-analyze is not installed"
    return
  fi
  rm -rf "$units"
  mkdir -p "$units"
  cp "$work/deb-cli$m4_unit_dir/mendora4-verify.service" "$work/deb-cli$m4_unit_dir/mendora4-verify.timer" "$units/"
  # The example units of the manual page, as an administrator copies them.
  zcat "$work/deb-cli/usr/share/man/man8/mendora4-verify.service.8.gz" | awk -v dir="$units" '
    /^\.I \/etc\/systemd\/system\/mendora4-rebuild\./ { name = $2; sub(/.*\//, "", name) }
    /^\.nf$/ && name != "" { file = dir "/" name; next }
    /^\.fi$/ { file = ""; name = ""; next }
    file != "" { gsub(/\\-/, "-"); print > file }'
  check "the manual page holds an example rebuild service and timer" \
    test -s "$units/mendora4-rebuild.service" -a -s "$units/mendora4-rebuild.timer"
  # The units name /usr/bin/mendora4-cli, which must exist where they are
  # verified: on an installed system check the real one.
  local rc=0
  if [ -x /usr/bin/mendora4-cli ]; then
    (cd "$units" && systemd-analyze verify ./*.service ./*.timer) \
      >"$work/analyze.txt" 2>&1 || rc=$?
  else
    (cd "$units" && systemd-analyze verify --man=no ./*.service ./*.timer) >"$work/analyze.txt" 2>&1 || rc=$?
    grep -v 'mendora4-cli.*is not executable: No such file or directory' "$work/analyze.txt" >"$work/analyze-rest.txt" || true
    mv "$work/analyze-rest.txt" "$work/analyze.txt"
    rc=0
  fi
  cat "$work/analyze.txt"
  check "systemd-analyze verify of the nightly check's units and the manual's examples: nothing said" \
    test "$rc" -eq 0 -a ! -s "$work/analyze.txt"
}

source "$root/scripts/install-checks-system.sh"
