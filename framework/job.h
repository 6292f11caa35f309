// Job: the list node every unit of search work carries, and Job_Container: the open jobs
// of one process, newest first. Released job storage is kept on the free list `free_jobs`
// and handed out again before the heap is asked; a storage block is only handed out to a
// request of its own size.
#pragma once

#include <cstddef>
#include <cstdint>

class Job {
 public:
  Job();
  ~Job();

  // Hands out the most recently freed storage when it has exactly `size` bytes, else new
  // heap storage. Storage is only ever chained on `free_jobs`, never returned to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  // (new hands out the most recently freed block when its size matches, else heap storage;
  // delete puts the block on `free_jobs` and never returns it to the heap.)

  static Job* NextJob_Pointer(Job* job) { return job->next; }

  Job* next;
  Job* prev;
  int32_t JobID;
  int32_t word1;
  int32_t word2;
  int32_t word3;
};

// Head of the free job storage, chained through the storage's first word.
extern void* free_jobs;

class Job_Container {
 public:
  Job_Container() = default;
  // Links `job` in at the front; the container never owns or frees its jobs.
  void Insert_Job(Job* job);
  // Unlinks `job` (null or an empty container: nothing happens).
  void Release_Job(Job* job);
  Job* SelectJob() { return head; }
  Job* GetLIFO_Job();
  Job* GetFIFO_Job();
  int CountJobs();
  int CountFreeJobs();
  // Self-test of list and free list; prints "Jobs:%d FreeJobs:%d" to standard error.
  void Test();

  Job* head = nullptr;
  Job* tail = nullptr;
  int32_t word = 0;
};
