// WorkSpan: the work and the span of the search of one process, per iteration, from its
// finished frames, counted in the nodes of the stepwise search (a node handed to the leaf
// search counts as one: its search is one piece that no process splits). The work W of a
// frame is every such node of its sub-tree. Its span C is the
// longest chain of nodes that must follow one another when every frame that may give moves
// away (its moves have at least the split depth left) searches its first move (two at an
// expected cut node) before the others and all the others at once: C = 1 + null move +
// first moves + the longest of the others; a frame that may not give moves away searches
// them one after the other. W / C is the most processes the tree can keep busy. The
// principal line's part of C is what the chain of first moves from the root contributes
// (its frames' own nodes, null moves and, at its end, the first move's whole sub-tree):
// the part that no number of processes shortens.
//
//   WorkSpan ws;  ws.Attach(process);  ... search ...  ws.Iterations()
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class EngineProcess;
struct LocalVariables;

class WorkSpan {
 public:
  struct Iteration {
    int depth;
    int64_t work, span, line;  // W, C and the principal line's part of C
  };
  // Hears the finished frames of `p` from now on (until Detach).
  void Attach(EngineProcess* p);
  void Detach();
  const std::vector<Iteration>& Iterations() const { return iterations_; }

 private:
  struct Part {
    int64_t span, line;
  };
  static void Heard(void* arg, const LocalVariables* f);
  void Finished(const LocalVariables* f);
  // The span and line of the sub-tree counted at `slot`, holding `nodes`: a frame's when
  // one finished there, else the nodes themselves (a leaf search's, one after another).
  Part Take(const int64_t* slot, int64_t nodes);

  EngineProcess* process_ = nullptr;
  std::unordered_map<const int64_t*, Part> parts_;  // finished frames by their count's slot
  std::vector<Iteration> iterations_;
};
