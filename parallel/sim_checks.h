// The checks that every simulated run of the engine must pass, whatever its seed, process
// count, latencies or dialogue: every process left its loop in the virtual time allowed
// (nothing waited for ever), each go got exactly one bestmove, legal in the position of
// that go, and soon after a stop; every piece of work handed out was taken, searched and
// reported or stopped, or dropped, and no process holds work at the end; the counters of
// the processes agree with what the network carried; nothing went to a process that does
// not exist; no message was refused as malformed; no process reported more nodes than
// were searched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parallel/sim_cluster.h"

struct SimCheckLimits {
  int64_t stopAnswerNs = 100 * kSimMilli;  // from a stop to the bestmove
};

// The failures of a finished run, one text each; empty when every check holds.
std::vector<std::string> CheckSimRun(SimCluster& cluster, const std::vector<SimLine>& script,
                                     const SimRun& run, const SimCheckLimits& limits = {});
