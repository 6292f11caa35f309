// Work and span of a process's search, gathered from its finished frames.
#include "parallel/work_span.h"

#include <algorithm>

#include "chess/localvariables.h"
#include "chess/quorchess.h"
#include "parallel/distribution_params.h"
#include "parallel/engine_process.h"

void WorkSpan::Attach(EngineProcess* p) {
  process_ = p;
  p->frameFinished = &WorkSpan::Heard;
  p->frameFinishedArg = this;
}

void WorkSpan::Detach() {
  if (process_ == nullptr) return;
  process_->frameFinished = nullptr;
  process_->frameFinishedArg = nullptr;
  process_ = nullptr;
}

void WorkSpan::Heard(void* arg, const LocalVariables* f) { static_cast<WorkSpan*>(arg)->Finished(f); }

WorkSpan::Part WorkSpan::Take(const int64_t* slot, int64_t nodes) {
  const auto it = parts_.find(slot);
  if (it == parts_.end()) return Part{nodes, nodes};
  const Part p = it->second;
  parts_.erase(it);
  return p;
}

void WorkSpan::Finished(const LocalVariables* f) {
  const int moves = std::max(0, std::min<int>(f->moveCount, MAX_MOVES));
  const Part null = Take(&f->nullNodes, f->nullNodes);
  int64_t work = 1 + f->nullNodes;
  Part own{1 + null.span, 1 + null.span};
  const bool splits = f->depth - 1 >= process_->distribution.minGivenDepth;
  const int first = f->nodeType == QUORchess::NODE_EXPECTED_CUT ? CUT_NODE_WAIT : 1;
  int64_t longest = 0;
  for (int i = 0; i < moves; ++i) {
    work += f->moveNodes[i];
    const Part m = Take(&f->moveNodes[i], f->moveNodes[i]);
    if (i == 0) own.line += m.line;
    if (!splits || i < first) {
      own.span += m.span;
    } else {
      longest = std::max(longest, m.span);
    }
  }
  own.span += longest;
  if (f->ply == 0) {
    iterations_.push_back(Iteration{f->depth, work, own.span, own.line});
    parts_.clear();
    return;
  }
  parts_[f->nodeCounter] = own;
}
