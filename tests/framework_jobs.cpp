// Job list and job storage: container order and unlinking, reuse of freed storage, the
// size rule that keeps job kinds apart, and the container's self-test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "framework/job.h"

namespace {

// A bigger job kind, like an engine job.
struct BigJob : Job {
  char body[600];
};

// Makes a job of kind T in the container's storage, and destroys one back into it.
template <class T>
T* Make(Job_Container& jc) {
  return new (jc.TakeStorage(sizeof(T))) T;
}
template <class T>
void Destroy(Job_Container& jc, T* j) {
  j->~T();
  jc.GiveStorage(j);
}

TEST(JobContainer, OrderAndUnlinking) {
  Job a, b, c;
  Job_Container jc;
  EXPECT_EQ(jc.SelectJob(), nullptr);
  EXPECT_EQ(jc.GetLIFO_Job(), nullptr);
  EXPECT_EQ(jc.GetFIFO_Job(), nullptr);
  jc.Release_Job(&a);  // empty container: nothing happens
  jc.Release_Job(nullptr);
  EXPECT_EQ(jc.head, nullptr);

  jc.Insert_Job(&a);
  EXPECT_EQ(jc.head, &a);
  EXPECT_EQ(jc.tail, &a);
  jc.Release_Job(nullptr);
  EXPECT_EQ(jc.CountJobs(), 1);
  jc.Release_Job(&a);
  EXPECT_EQ(jc.head, nullptr);
  EXPECT_EQ(jc.CountJobs(), 0);

  jc.Insert_Job(&a);
  jc.Insert_Job(&b);
  jc.Insert_Job(&c);
  EXPECT_EQ(jc.CountJobs(), 3);
  EXPECT_EQ(jc.SelectJob(), &c);
  EXPECT_EQ(Job::NextJob_Pointer(&c), &b);
  EXPECT_EQ(b.prev, &c);
  EXPECT_EQ(c.prev, nullptr);
  EXPECT_EQ(jc.GetFIFO_Job(), &a);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.prev, nullptr);
  EXPECT_EQ(jc.tail, &b);
  EXPECT_EQ(jc.GetLIFO_Job(), &c);
  EXPECT_EQ(jc.head, &b);
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(b.next, nullptr);

  // Unlinking from the middle keeps both directions consistent.
  jc.Insert_Job(&a);
  jc.Insert_Job(&c);  // c a b
  jc.Release_Job(&a);
  EXPECT_EQ(c.next, &b);
  EXPECT_EQ(b.prev, &c);
  EXPECT_EQ(jc.CountJobs(), 2);
}

TEST(JobLifecycle, ConstructionAndDestructionMarks) {
  Job_Container jc;
  Job* j = Make<Job>(jc);
  EXPECT_EQ(j->JobID, -1);
  EXPECT_EQ(j->word1, -1);
  EXPECT_EQ(j->word2, -1);
  EXPECT_EQ(j->word3, 0);
  EXPECT_EQ(j->next, nullptr);
  EXPECT_EQ(j->prev, nullptr);
  j->~Job();
  EXPECT_EQ(j->JobID, -2);
  jc.GiveStorage(j);
}

TEST(JobStorage, FreedStorageIsReusedForItsOwnSizeOnly) {
  Job_Container jc;
  int before = jc.CountFreeJobs();
  EXPECT_EQ(before, 0);

  // Storage is compared by address only; the objects are gone when it is compared.
  auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  Job* small = Make<Job>(jc);
  uintptr_t smallAt = at(small);
  Destroy(jc, small);
  EXPECT_EQ(jc.CountFreeJobs(), before + 1);
  Job* again = Make<Job>(jc);
  EXPECT_EQ(at(again), smallAt);  // the storage just given back
  EXPECT_EQ(jc.CountFreeJobs(), before);
  Destroy(jc, again);

  BigJob* big = Make<BigJob>(jc);  // head of the free list is a plain job: not handed out
  uintptr_t bigAt = at(big);
  EXPECT_NE(bigAt, smallAt);
  Destroy(jc, big);
  Job* plain = Make<Job>(jc);  // head is now the big storage: not handed out either
  EXPECT_NE(at(plain), bigAt);
  BigJob* big2 = Make<BigJob>(jc);
  EXPECT_EQ(at(big2), bigAt);
  Destroy(jc, plain);
  Destroy(jc, big2);
}

TEST(JobStorage, ReleasedStorageKeepsItsContentBeyondTheFirstWord) {
  Job_Container jc;
  void* p = jc.TakeStorage(sizeof(BigJob));
  BigJob* j = ::new (p) BigJob;
  memset(j->body, 0x5A, sizeof j->body);
  Destroy(jc, j);
  void* q = jc.TakeStorage(sizeof(BigJob));
  ASSERT_EQ(q, p);
  const BigJob* view = static_cast<const BigJob*>(q);
  for (size_t i = 0; i < sizeof view->body; ++i) ASSERT_EQ(view->body[i], 0x5A) << i;
  jc.GiveStorage(q);
}

// Two containers (two engine processes in one OS process) keep their storage apart.
TEST(JobStorage, ContainersKeepTheirStorageApart) {
  Job_Container one, two;
  Job* j = Make<Job>(one);
  Destroy(one, j);
  Job* k = Make<Job>(two);
  EXPECT_NE(static_cast<void*>(k), static_cast<void*>(j));
  EXPECT_EQ(one.CountFreeJobs(), 1);
  Destroy(two, k);
}

TEST(JobContainer, SelfTest) {
  testing::internal::CaptureStderr();
  Job_Container().Test();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Jobs:995 FreeJobs:5\n");
}

}  // namespace
