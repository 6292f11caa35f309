#!/usr/bin/env python3
# CPU time (user + sys) of "go perft" through UCI against the fast perft in-process, A B A B.
# Usage: perft_cpu_ratio.py ROUNDS ENGINE PERFT_DRIVER  (the driver: Position::Perft(6) on the
# start position, or Perft(5) on Kiwipete with the argument "kiwi", printing the count)
import subprocess, resource, statistics, sys, os
ENG=sys.argv[2]
KIWI='r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'
def cpu(cmd, inp=None):
    r0=resource.getrusage(resource.RUSAGE_CHILDREN)
    out=subprocess.run(cmd,input=inp,capture_output=True,text=True).stdout
    r1=resource.getrusage(resource.RUSAGE_CHILDREN)
    return (r1.ru_utime-r0.ru_utime)+(r1.ru_stime-r0.ru_stime), out
res={'start d6':[], 'kiwipete d5':[]}
for i in range(int(sys.argv[1])):
    for name,arg,pos,d in [('start d6','start','position startpos',6),('kiwipete d5','kiwi','position fen '+KIWI,5)]:
        a,_=cpu([sys.argv[3],arg])
        b,out=cpu([ENG],pos+'\ngo perft %d\nisready\n'%d)
        assert 'Nodes searched' in out
        res[name].append(b/a); print(i,name,'bench-path cpu %.3f uci cpu %.3f ratio %.3f'%(a,b,b/a),flush=True)
for k,v in res.items(): print(k,'median cpu ratio uci/bench %.3f'%statistics.median(v),['%.3f'%x for x in v])
