// Job list nodes, the container of open jobs, and the free list of job storage.
//
// Every block handed out by Job_Container::TakeStorage carries a small prefix in front of the
// object that records the block's size. A free block is chained through its first word
// (the storage's first bytes, dead once the object is destroyed); nothing else inside the
// block is touched, so a released engine keeps its board for the next job that reuses the
// storage. The head block is reused only by a request of its own size.
#include "framework/job.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/texts.h"

namespace {

constexpr size_t kPrefix = alignof(std::max_align_t);

size_t& BlockSize(void* p) { return *reinterpret_cast<size_t*>(static_cast<char*>(p) - kPrefix); }
void*& NextFree(void* p) { return *static_cast<void**>(p); }

}  // namespace

Job::Job() : next(nullptr), prev(nullptr), JobID(-1), word1(-1), word2(-1), word3(0) {}

Job::~Job() {
  next = nullptr;
  prev = nullptr;
  JobID = -2;
}

void* Job_Container::TakeStorage(size_t size) {
  void* p = free_jobs;
  if (p != nullptr && BlockSize(p) == size) {
    free_jobs = NextFree(p);
    return p;
  }
  size_t bytes = size < sizeof(void*) ? sizeof(void*) : size;
  char* block = static_cast<char*>(malloc(kPrefix + bytes));
  if (block == nullptr) throw std::bad_alloc();
  p = block + kPrefix;
  BlockSize(p) = size;
  return p;
}

void Job_Container::GiveStorage(void* p) {
  if (p == nullptr) return;
  NextFree(p) = free_jobs;
  free_jobs = p;
}

Job_Container::~Job_Container() {
  while (free_jobs != nullptr) {
    void* p = free_jobs;
    free_jobs = NextFree(p);
    free(static_cast<char*>(p) - kPrefix);
  }
}

void Job_Container::Insert_Job(Job* job) {
  if (head == nullptr) {
    head = tail = job;
    job->next = nullptr;
    job->prev = nullptr;
    return;
  }
  job->prev = nullptr;
  job->next = head;
  head->prev = job;
  head = job;
}

void Job_Container::Release_Job(Job* job) {
  if (job == nullptr || head == nullptr) return;
  if (tail == job) tail = job->prev;
  if (head == job) head = job->next;
  if (job->prev != nullptr) job->prev->next = job->next;
  if (job->next != nullptr) job->next->prev = job->prev;
  job->next = nullptr;
  job->prev = nullptr;
}

Job* Job_Container::GetLIFO_Job() {
  Job* job = head;
  if (job == nullptr) return nullptr;
  Release_Job(job);
  return job;
}

Job* Job_Container::GetFIFO_Job() {
  Job* job = tail;
  if (job == nullptr || head == nullptr) return nullptr;
  Release_Job(job);
  return job;
}

int Job_Container::CountJobs() {
  int n = 0;
  for (Job* j = head; j != nullptr; j = j->next) ++n;
  return n;
}

int Job_Container::CountFreeJobs() {
  int n = 0;
  for (void* p = free_jobs; p != nullptr; p = NextFree(p)) ++n;
  return n;
}

void Job_Container::Test() {
  Job_Container* c = new Job_Container;
  auto make = [c]() { return new (c->TakeStorage(sizeof(Job))) Job; };
  auto release = [c](Job* j) {
    j->~Job();
    c->GiveStorage(j);
  };
  for (int i = 0; i < 1000; ++i) {
    Job* j = make();
    c->Insert_Job(j);
    c->Release_Job(j);
    release(j);
    c->Insert_Job(make());
  }
  Job* j = c->head;
  for (int step = 0; step < 1000 && j != nullptr; ++step) {
    if (step % 200 == 0) {
      Job* after = j->next;
      c->Release_Job(j);
      release(j);
      j = after != nullptr ? after->next : nullptr;
    } else {
      j = j->next;
    }
  }
  fprintf(stderr, texts::diag::kJobCounts, c->CountJobs(), c->CountFreeJobs());
  fflush(stderr);
  // The remaining test jobs go to the free list, which the container frees with itself.
  while (Job* left = c->GetLIFO_Job()) release(left);
  delete c;
}
