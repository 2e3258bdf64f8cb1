#!/bin/bash
# The user guide's recipes for spreading a batch with GNU parallel, run as written there:
#   parallel-local  one machine: parallel runs one halvenor-render per file
#   parallel-ssh    other machines: --sshlogin against an ssh server that this script starts
#       on 127.0.0.1 (a free high port, its own host key, user key and configuration), with the
#       inputs sent (--transfer), the outputs fetched back (--return) and both removed there
#       (--cleanup); the local machine (":") takes a share too
#   parallel-array  the array-job script, once per line of the list, as a batch system runs it
# Every output must equal, byte for byte, the one of a local batch with --jobs 1. The server
# listens on the loopback address only, is stopped at the end, and ends by itself after ten
# minutes whatever happens.
#   tests/hosts/parallel.sh BUILD_ROOT
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

# halvenor-render by name, as the guide calls it (there and on the "remote" machine).
export PATH="$(dirname "$render"):$PATH"
options=(--body 3 --reso 0.8 --tail 0.25)

# Inputs of several rates and lengths, one with a space in its name; the reference batch.
inputs="$WORK/takes"
mkdir -p "$inputs"
k=0
for take in "44100 30000" "48000 50000" "96000 20000" "22050 7000" "48000 61000" "88200 33000"; do
  read -r rate frames <<<"$take"
  name="take$k.wav"
  ((k == 2)) && name="take two.wav"
  "$hostcheck" signal "$inputs/$name" --rate "$rate" --frames "$frames" --bits float >/dev/null || {
    echo "no test signal" >&2
    exit 2
  }
  k=$((k + 1))
done
(cd "$inputs" && ls *.wav >list.txt)
mapfile -t names <"$inputs/list.txt"
(cd "$inputs" && halvenor-render --jobs 1 "${options[@]}" --out-dir "$WORK/reference" "${names[@]}" >/dev/null) || {
  echo "the reference batch failed" >&2
  exit 2
}

# same_as_reference DIR: every input's output in DIR, byte for byte the reference's.
same_as_reference() {
  local name out why=""
  for name in "${names[@]}"; do
    out="$1/${name%.*}.wav"
    if [[ ! -f "$out" ]]; then
      why+=" '${name%.*}.wav' missing;"
    elif ! cmp -s "$out" "$WORK/reference/${name%.*}.wav"; then
      why+=" '${name%.*}.wav' differs;"
    fi
  done
  [[ -z "$why" ]] || { echo "$why"; return 1; }
}

check_begin parallel-local
if ! need_packages parallel; then
  fail "GNU parallel is not installed"
else
  work="$WORK/local"
  cp -r "$inputs" "$work"
  # As in the guide:
  if ! out=$(cd "$work" && mkdir -p rendered &&
    parallel --jobs 4 halvenor-render "${options[@]}" {} rendered/{/.}.wav :::: list.txt 2>&1); then
    fail "parallel failed: $out"
  elif why=$(same_as_reference "$work/rendered"); then
    pass "${#names[@]} files"
  else
    fail "$why"
  fi
fi

# An ssh server of our own on 127.0.0.1, for this user, with keys made here.
ssh_dir="$WORK/ssh"
sshd_pid=""
stop_sshd() {
  [[ -n "$sshd_pid" ]] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  sshd_pid=""
}
trap 'stop_sshd; [[ -n "${HOSTS_KEEP:-}" ]] || rm -rf "$WORK"' EXIT

start_sshd() {
  mkdir -p "$ssh_dir" && chmod 700 "$ssh_dir" || return 1
  ssh-keygen -q -t ed25519 -N "" -f "$ssh_dir/host_key" -C halvenor-test-host || return 1
  ssh-keygen -q -t ed25519 -N "" -f "$ssh_dir/user_key" -C halvenor-test-user || return 1
  cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
  # A free port above 20000 on the loopback address.
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  ((port > 20000)) || port=$((20000 + RANDOM % 20000))
  cat >"$ssh_dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $ssh_dir/host_key
PidFile $ssh_dir/sshd.pid
AuthorizedKeysFile $ssh_dir/authorized_keys
AllowUsers $(id -un)
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
MaxStartups 50
SetEnv PATH=$PATH
EOF
  echo "[127.0.0.1]:$port $(cut -d' ' -f1-2 "$ssh_dir/host_key.pub")" >"$ssh_dir/known_hosts"
  cat >"$ssh_dir/ssh_config" <<EOF
Host render1 render2
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $ssh_dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh_dir/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
EOF
  # The privilege separation folder sshd needs when started as root.
  (($(id -u) != 0)) || mkdir -p /run/sshd
  timeout 600 /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" 2>"$ssh_dir/sshd.log" &
  sshd_pid=$!
  local tries
  for tries in $(seq 50); do
    ssh -F "$ssh_dir/ssh_config" render1 true 2>/dev/null && return 0
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.2
  done
  return 1
}

check_begin parallel-ssh
if ! need_packages parallel openssh-server openssh-client rsync; then
  fail "GNU parallel or the ssh server is not installed"
elif ! start_sshd; then
  fail "the ssh server on 127.0.0.1 did not start: $(tail -3 "$ssh_dir/sshd.log" 2>/dev/null | tr '\n' ' ')"
else
  work="$WORK/ssh-batch"
  cp -r "$inputs" "$work"
  # As in the guide (render1 and render2 are this machine's own server, by ssh_config):
  if ! out=$(cd "$work" && mkdir -p rendered &&
    RSYNC_OLD_ARGS=1 parallel --ssh "ssh -F $ssh_dir/ssh_config" \
      --sshlogin 2/render1,2/render2,1/: \
      --transfer --return rendered/{/.}.wav --cleanup \
      "mkdir -p rendered && halvenor-render ${options[*]} {} rendered/{/.}.wav" :::: list.txt 2>&1); then
    fail "parallel failed: $out"
  elif ! why=$(same_as_reference "$work/rendered"); then
    fail "$why"
  elif left=$(find ~ -maxdepth 2 -name '*.wav' -newer "$ssh_dir/sshd_config" 2>/dev/null) && [[ -n "$left" ]]; then
    fail "--cleanup left files on the remote side: $left"
  elif ! cmp -s <(cd "$inputs" && cat list.txt) <(cd "$work" && ls *.wav); then
    fail "the inputs changed"
  else
    pass "${#names[@]} files over ssh to 127.0.0.1:$port"
  fi
  stop_sshd
fi

check_begin parallel-array
work="$WORK/array"
cp -r "$inputs" "$work"
# The guide's array-job script, given the index a batch system would set (1 to the lines).
cat >"$work/render-one.sh" <<'EOF'
#!/bin/sh
# render-one.sh INDEX: renders line INDEX (from 1) of list.txt into rendered/.
set -eu
in=$(sed -n "${1}p" list.txt)
name=$(basename "$in")
mkdir -p rendered
exec halvenor-render --body 3 --reso 0.8 --tail 0.25 "$in" "rendered/${name%.*}.wav"
EOF
chmod +x "$work/render-one.sh"
status=0
for ((i = 1; i <= ${#names[@]}; i++)); do
  (cd "$work" && ./render-one.sh "$i" >/dev/null) || status=1
done
if ((status != 0)); then
  fail "a task failed"
elif why=$(same_as_reference "$work/rendered"); then
  pass "${#names[@]} tasks"
else
  fail "$why"
fi

finish
