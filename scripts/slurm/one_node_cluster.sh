#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for tests: munge with a key made
# for it, slurmctld and slurmd with a slurm.conf that names only this host,
# process tracking without cgroups, every state and spool file in one folder,
# ports free on the loopback.
#
#   source scripts/slurm/one_node_cluster.sh
#   cluster_start DIR     # starts it; sets SLURM_CONF; false when it cannot
#   cluster_stop          # stops it within a few seconds
#
# Needs root (slurmd starts jobs as their user), munge and slurm-wlm.

cluster_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

cluster_start() {
  CLUSTER_DIR=$1
  local host
  host=$(hostname -s)
  mkdir -p "$CLUSTER_DIR"/{state,spool,munge,log}
  chmod 700 "$CLUSTER_DIR/munge"

  dd if=/dev/urandom of="$CLUSTER_DIR/munge/munge.key" bs=1024 count=1 status=none
  chmod 400 "$CLUSTER_DIR/munge/munge.key"
  munged --force --key-file="$CLUSTER_DIR/munge/munge.key" \
    --socket="$CLUSTER_DIR/munge/munge.socket" \
    --pid-file="$CLUSTER_DIR/munge/munged.pid" \
    --log-file="$CLUSTER_DIR/log/munged.log" \
    --seed-file="$CLUSTER_DIR/munge/munged.seed" || return 1

  local ctld_port slurmd_port
  ctld_port=$(cluster_free_port)
  slurmd_port=$(cluster_free_port)
  while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(cluster_free_port); done
  cat > "$CLUSTER_DIR/slurm.conf" <<CONF
ClusterName=glimratest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$CLUSTER_DIR/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$CLUSTER_DIR/state
SlurmdSpoolDir=$CLUSTER_DIR/spool
SlurmctldPidFile=$CLUSTER_DIR/slurmctld.pid
SlurmdPidFile=$CLUSTER_DIR/slurmd.pid
SlurmctldLogFile=$CLUSTER_DIR/log/slurmctld.log
SlurmdLogFile=$CLUSTER_DIR/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=scan Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$CLUSTER_DIR/slurm.conf
  slurmctld -f "$SLURM_CONF" -i || return 1
  slurmd -f "$SLURM_CONF" || return 1

  # Ready when the node takes jobs.
  local tries
  for tries in $(seq 1 60); do
    if sinfo -h -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then return 0; fi
    sleep 0.5
  done
  echo "the one-node cluster did not come up:" >&2
  tail -n 5 "$CLUSTER_DIR"/log/*.log >&2
  return 1
}

# Stops one daemon by its pid file, forcefully after a few seconds.
cluster_stop_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

cluster_stop() {
  [ -n "${CLUSTER_DIR:-}" ] || return 0
  cluster_stop_pid_file "$CLUSTER_DIR/slurmd.pid"
  cluster_stop_pid_file "$CLUSTER_DIR/slurmctld.pid"
  cluster_stop_pid_file "$CLUSTER_DIR/munge/munged.pid"
}
