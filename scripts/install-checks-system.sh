# shellcheck shell=bash
# The checks of scripts/test-install.sh that install the Debian packages on
# this machine (root only): sourced by scripts/install-checks.sh.
#
# mendora4-cli is installed alone; a generated store, owned by a group of its
# own and writable by it, is configured in /etc/mendora4/config4.ini; a dry
# run and a rebuild run as root and as an ordinary user of the store's group
# (and of the group mendora4); the nightly check's command line runs as its
# unit runs it; then mendora4 is installed beside it and both are purged.
# The user, the store's group, and whatever the package keeps at a purge are
# removed at the end.

m4_user=m4test-operator
m4_store_group=m4test-store
m4_lock=/tmp/QuillmarkMendora4Mutex.lock

# run_as NAME USER PROGRAM ARGS...: with a fresh environment, as a login would
# give it (no M4_LOCK_DIR: the machine's lock), a temporary folder of the
# user's own (the dry run's copy goes there; not every machine lets every user
# write /tmp), standard input closed. -> $work/NAME.{out,err,rc}
run_as() {
  local name=$1 user=$2; shift 2
  local rc=0 home=$work/home-$user
  mkdir -p "$home/tmp"
  chown -R "$user" "$home"
  runuser -u "$user" -- env -i HOME="$home" TMPDIR="$home/tmp" PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C \
    USER="$user" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null || rc=$?
  echo "$rc" >"$work/$name.rc"
}

# The recording files and index databases of the store with their checksums.
store_sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# Removes what the test made on the machine (called at exit).
cleanup_installed() {
  if dpkg-query -W -f='${Status}' mendora4-cli 2>/dev/null | grep -q ' installed'; then
    dpkg --purge mendora4 mendora4-cli >/dev/null 2>&1 || true
  fi
  rm -rf /etc/mendora4 /var/lib/mendora4 /var/log/mendora4
  if getent passwd "$m4_user" >/dev/null; then userdel "$m4_user" 2>/dev/null || true; fi
  if getent group "$m4_store_group" >/dev/null; then groupdel "$m4_store_group" 2>/dev/null || true; fi
  if [ "${m4_had_group:-1}" = 0 ] && getent group mendora4 >/dev/null; then groupdel mendora4 2>/dev/null || true; fi
}

check_installed() {
  local cli=$1 dialog=$2
  echo "== installed: mendora4-cli alone"
  if dpkg-query -W -f='${Status}' mendora4-cli 2>/dev/null | grep -q ' installed'; then
    echo "(mendora4-cli was installed before this test: purged first)"
    dpkg --purge mendora4 mendora4-cli >/dev/null
  fi
  m4_had_group=1
  getent group mendora4 >/dev/null || m4_had_group=0
  cleanup_system() { cleanup_installed; }

  dpkg -i "$cli" >"$work/install.log" 2>&1 || cat "$work/install.log"
  check "dpkg -i mendora4-cli: installed, without mendora4" \
    sh -c "dpkg-query -W -f='\${Status}' mendora4-cli | grep -q ' installed' &&
           ! dpkg-query -W -f='\${Status}' mendora4 2>/dev/null | grep -q ' installed'"
  local folder
  for folder in /etc/mendora4 /var/log/mendora4 /var/lib/mendora4/index; do
    check "installed: $folder belongs to root and the group mendora4, which may write it (2775)" \
      test "$(stat -c '%U:%G %a' "$folder")" = "root:mendora4 2775"
  done
  for folder in /var/log/mendora4 /var/lib/mendora4/index; do
    check "installed: what runs make in $folder stays the group's (default ACL)" \
      sh -c "getfacl -p '$folder' 2>/dev/null | grep -qx 'default:group::rwx'"
  done

  groupadd "$m4_store_group"
  useradd --no-create-home --shell /usr/sbin/nologin --groups "$m4_store_group,mendora4" "$m4_user"
  chmod 0755 "$work"
  local store=$work/store
  rm -rf "$store"
  "$root/$build/tools/zelgen/zelgen" --out "$store" --config "$work/config4.ini" --seed 23 --days 2 \
    --cameras 3 --hours 1 --minutes 4 --damaged 20 --extended 20 >/dev/null
  install -o root -g mendora4 -m 0664 "$work/config4.ini" /etc/mendora4/config4.ini
  chgrp -R "$m4_store_group" "$store"
  chmod -R g+rwX "$store"
  find "$store" -type d -exec chmod g+s {} +
  touch "$work/stamp"
  local before_dry_run
  before_dry_run=$(store_sums "$store")

  run_as root-dry-run root mendora4-cli rebuild --dry-run --day 20170117
  check "as root: a dry run of a day, exit 0, the store unchanged" \
    eval 'rc_is root-dry-run 0 && [ "$(store_sums "$store")" = "$before_dry_run" ]'
  run_as root-rebuild root mendora4-cli rebuild --day 20170117
  check "as root: a rebuild of the same day, exit 0, Done" \
    eval 'rc_is root-rebuild 0 && has root-rebuild.out "  Done$"'
  local before_user
  before_user=$(store_sums "$store")
  run_as user-dry-run "$m4_user" mendora4-cli rebuild --dry-run --day 20170118
  check "as a user of the store's group: a dry run of the other day, exit 0, the store unchanged" \
    eval 'rc_is user-dry-run 0 && [ "$(store_sums "$store")" = "$before_user" ]'
  run_as user-rebuild "$m4_user" mendora4-cli rebuild --day 20170118
  check "as a user of the store's group: a rebuild of that day, exit 0, Done" \
    eval 'rc_is user-rebuild 0 && has user-rebuild.out "  Done$"'
  for run in root-dry-run root-rebuild user-dry-run user-rebuild; do
    sed "s/^/  $run: /" "$work/$run.err"
  done

  local log
  log=/var/log/mendora4/recover_log_$(date +%Y%m%d).txt
  check "the four runs' logs are in /var/log/mendora4 ($(grep -c '{1000}' "$log" 2>/dev/null || echo 0) runs started)" \
    test "$(grep -c '{1000}' "$log" 2>/dev/null || echo 0)" -ge 4
  check "the settings file the user's rebuild wrote stays the group's (mendora4, 664)" \
    sh -c "[ \"\$(stat -c '%G %a' /etc/mendora4/config4.ini)\" = 'mendora4 664' ] &&
           grep -qi '^RepairDate' /etc/mendora4/config4.ini"
  check "nothing below /usr was written at run time (dpkg --verify, no new file in the program folder)" \
    sh -c "[ -z \"\$(dpkg --verify mendora4-cli)\" ] &&
           [ -z \"\$(find /usr/lib/mendora4 -newer '$work/stamp' ! -type l)\" ]"

  # The completion of the installed program: days of the configured store.
  check "the installed completion offers the configured store's days" \
    test "$(bash -c 'source /usr/share/bash-completion/completions/mendora4-cli
                     COMP_WORDS=(mendora4-cli rebuild --day ""); COMP_CWORD=3; _mendora4_cli
                     echo "${COMPREPLY[*]}"')" = "20170117 20170118"

  check_service "$store"
  check_units "$cli"

  echo "== installed: mendora4 beside it"
  dpkg -i "$dialog" >"$work/install-dialog.log" 2>&1 || cat "$work/install-dialog.log"
  check "dpkg -i mendora4: installed, /usr/bin/Mendora4 leads to the dialog" \
    sh -c "dpkg-query -W -f='\${Status}' mendora4 | grep -q ' installed' && [ -x /usr/bin/Mendora4 ]"

  echo "== purge"
  local before_purge
  before_purge=$(store_sums "$store")
  check "a root run left the lock file in /tmp" test -f "$m4_lock"
  dpkg --purge mendora4 mendora4-cli >"$work/purge.log" 2>&1 || true
  cat "$work/purge.log"
  check "purge: both packages gone, the program folder and the logs with them" \
    sh -c "! dpkg-query -W -f='\${Status}' mendora4-cli 2>/dev/null | grep -q ' installed' &&
           [ ! -e /usr/lib/mendora4 ] && [ ! -e /var/log/mendora4 ]"
  check "purge: the lock file left in /tmp is gone" test ! -e "$m4_lock"
  check "purge: the recorder suite's settings are kept, and it says so" \
    sh -c "[ -f /etc/mendora4/config4.ini ] && grep -q 'kept /etc/mendora4' '$work/purge.log'"
  check "purge: no index database or recording file of the store touched" \
    test "$(store_sums "$store")" = "$before_purge"
}

# check_service STORE: the nightly check's command line, as its unit runs it:
# with systemd's environment for a system service and the variables of its
# EnvironmentFile, expanded as systemd expands them (split at blanks).
check_service() {
  local store=$1 exec_start
  exec_start=$(sed -n 's/^ExecStart=//p' "$m4_unit_dir/mendora4-verify.service")
  if ! /usr/bin/mendora4-cli verify --help >/dev/null 2>&1; then
    skip "the nightly check's command line ($exec_start): mendora4-cli has no subcommand verify yet"
    return
  fi
  local rc=0
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash -c "set -a; . /etc/default/mendora4-verify; set +a; exec $exec_start" \
    >"$work/verify.out" 2>"$work/verify.err" </dev/null || rc=$?
  check "the nightly check after the rebuilds: exit 0, JSON lines on standard output" \
    sh -c "[ $rc -eq 0 ] && [ -s '$work/verify.out' ] && jq -e . '$work/verify.out' >/dev/null"
  local removed
  removed=$(find "$store/zel_20170117" -name '*.zel' | sort | head -n 1)
  rm -f "$removed"
  rc=0
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash -c "set -a; . /etc/default/mendora4-verify; set +a; exec $exec_start" \
    >"$work/verify-drift.out" 2>"$work/verify-drift.err" </dev/null || rc=$?
  check "the nightly check after a recording file was removed: exit 1, the file named" \
    sh -c "[ $rc -eq 1 ] && grep -q '${removed##*/}' '$work/verify-drift.out'"
  if [ -d /run/systemd/system ]; then
    systemctl start mendora4-verify.service || true
    check "systemctl start mendora4-verify.service: failed with status 1 (drift), as systemctl status shows" \
      test "$(systemctl show -P ExecMainStatus mendora4-verify.service)" = 1
  else
    skip "systemctl start mendora4-verify.service: systemd is not this machine's first process"
  fi
}
