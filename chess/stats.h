// Search statistics of one process: the stepwise node counts (in total and by node class),
// the node identifier that every searched node advances (stepwise frames and leaf search
// alike), and the count of all nodes searched since the counters were last cleared, which
// the UCI front end reports and limits by.
#pragma once

#include <cstdint>

// ---- process-wide counters ----
extern int64_t nodes;                        // stepwise nodes since ClearNodes
extern int64_t t1_n, t2_n, t3_n, t4_n, t5_n;  // stepwise nodes by node class
extern int32_t NODE_ID;                      // advanced once per node of either search
extern char pvstr[160];
extern char mvstr[16];

// All nodes searched since the last ClearNodes: every advance of NODE_ID, folded into 64
// bits. Calls must come at least once per 2^32 nodes (the master and the workers ask every
// turn or ping), so that the 32-bit identifier cannot wrap unseen.
int64_t AllNodes();
// AllNodes() plus another process's count (which comes from a peer), held at the largest
// count where the sum would overflow.
int64_t AllNodesPlus(int64_t other);
