// Job: the list node every unit of search work carries, and Job_Container: the open jobs
// of one process, newest first, and the storage they are made in. Released job storage is
// kept on the container's free list `free_jobs` and handed out again before the heap is
// asked; a storage block is only handed out to a request of its own size.
#pragma once

#include <cstddef>
#include <cstdint>

class Job {
 public:
  Job();
  ~Job();

  static Job* NextJob_Pointer(Job* job) { return job->next; }

  Job* next;
  Job* prev;
  int32_t JobID;
  int32_t word1;
  int32_t word2;
  int32_t word3;
};

class Job_Container {
 public:
  Job_Container() = default;
  // Frees the storage on the free list (the jobs still linked in are their makers' business).
  ~Job_Container();
  Job_Container(const Job_Container&) = delete;
  Job_Container& operator=(const Job_Container&) = delete;
  // Storage for a job of `size` bytes: the most recently freed block when it has exactly
  // that size, else new heap storage. A job is made in it with placement new.
  void* TakeStorage(size_t size);
  // Puts the storage of a destroyed job (what TakeStorage gave) at the front of the free
  // list; nothing in it but its first word is touched, so a released engine keeps its
  // board for the next job made there.
  void GiveStorage(void* p);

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
  void* free_jobs = nullptr;  // head of the free storage, chained through its first word
};
