// Job list and job storage: container order and unlinking, reuse of freed storage, the
// size rule that keeps job kinds apart, and the container's self-test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/job.h"

namespace {

// A bigger job kind, like an engine job.
struct BigJob : Job {
  char body[600];
};

// Runs a test on an empty free list; the storage freed meanwhile is kept behind the
// earlier free storage afterwards.
class IsolatedFreeList {
 public:
  IsolatedFreeList() : saved_(free_jobs) { free_jobs = nullptr; }
  ~IsolatedFreeList() {
    void** link = &free_jobs;
    while (*link != nullptr) link = static_cast<void**>(*link);
    *link = saved_;
  }

 private:
  void* saved_;
};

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
  Job* j = new Job;
  EXPECT_EQ(j->JobID, -1);
  EXPECT_EQ(j->word1, -1);
  EXPECT_EQ(j->word2, -1);
  EXPECT_EQ(j->word3, 0);
  EXPECT_EQ(j->next, nullptr);
  EXPECT_EQ(j->prev, nullptr);
  j->~Job();
  EXPECT_EQ(j->JobID, -2);
  Job::operator delete(j, sizeof(Job));
}

TEST(JobStorage, FreedStorageIsReusedForItsOwnSizeOnly) {
  IsolatedFreeList isolated;
  Job_Container jc;
  int before = jc.CountFreeJobs();
  EXPECT_EQ(before, 0);

  // Storage is compared by address only; the objects are gone when it is compared.
  auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  Job* small = new Job;
  uintptr_t smallAt = at(small);
  delete small;
  EXPECT_EQ(jc.CountFreeJobs(), before + 1);
  Job* again = new Job;
  EXPECT_EQ(at(again), smallAt);  // the storage just given back
  EXPECT_EQ(jc.CountFreeJobs(), before);
  delete again;

  BigJob* big = new BigJob;  // head of the free list is a plain job: not handed out
  uintptr_t bigAt = at(big);
  EXPECT_NE(bigAt, smallAt);
  delete big;
  Job* plain = new Job;  // head is now the big storage: not handed out either
  EXPECT_NE(at(plain), bigAt);
  BigJob* big2 = new BigJob;
  EXPECT_EQ(at(big2), bigAt);
  delete plain;
  delete big2;
}

TEST(JobStorage, ReleasedStorageKeepsItsContentBeyondTheFirstWord) {
  IsolatedFreeList isolated;
  void* p = BigJob::operator new(sizeof(BigJob));
  BigJob* j = ::new (p) BigJob;
  memset(j->body, 0x5A, sizeof j->body);
  delete j;
  void* q = BigJob::operator new(sizeof(BigJob));
  ASSERT_EQ(q, p);
  const BigJob* view = static_cast<const BigJob*>(q);
  for (size_t i = 0; i < sizeof view->body; ++i) ASSERT_EQ(view->body[i], 0x5A) << i;
  Job::operator delete(q, sizeof(BigJob));
}

TEST(JobContainer, SelfTestOnAnEmptyFreeList) {
  IsolatedFreeList isolated;
  testing::internal::CaptureStderr();
  Job_Container().Test();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Jobs:995 FreeJobs:5\n");
  EXPECT_EQ(Job_Container().CountFreeJobs(), 1000);  // nothing of the test is lost
}

}  // namespace
