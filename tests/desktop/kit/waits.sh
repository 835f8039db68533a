# Waiting in the desktop tests' shell scripts, sourced by them.
# No wait gives up sooner than this: a loaded 2-core machine takes many times longer for a step than a quiet one,
# and a wait only runs to its deadline when what it waits for never comes. (bridge_webdriver.PATIENCE likewise.)
PATIENCE=60

# wait_for SECONDS COMMAND...: polls until the command succeeds, for SECONDS or PATIENCE, whichever is longer.
wait_for() {
  local seconds=$1; shift
  ((seconds > PATIENCE)) || seconds=$PATIENCE
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
