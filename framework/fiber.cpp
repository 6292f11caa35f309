// Fibers on the C library's user contexts, with the switches announced to the address
// sanitizer when the build has it (it must know which stack is in use).
#include "framework/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define BORVIK_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BORVIK_FIBER_ASAN 1
#endif
#endif

#ifdef BORVIK_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

void StartSwitch(void** fake, const void* bottom, size_t size) {
#ifdef BORVIK_FIBER_ASAN
  __sanitizer_start_switch_fiber(fake, bottom, size);
#else
  (void)fake, (void)bottom, (void)size;
#endif
}

void FinishSwitch(void* fake, const void** bottom, size_t* size) {
#ifdef BORVIK_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fake, bottom, size);
#else
  (void)fake, (void)bottom, (void)size;
#endif
}

}  // namespace

Fiber::Fiber(std::function<void()> body, size_t stackBytes) : body_(std::move(body)) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  stackBytes_ = (stackBytes + page - 1) / page * page;
  mapped_ = stackBytes_ + page;
  void* block = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    fputs("fiber: no memory for a stack\n", stderr);
    abort();
  }
  mprotect(block, page, PROT_NONE);  // an overflow faults instead of writing elsewhere
  stack_ = static_cast<char*>(block) + page;
  getcontext(&own_);
  own_.uc_stack.ss_sp = stack_;
  own_.uc_stack.ss_size = stackBytes_;
  own_.uc_link = nullptr;
  const uintptr_t self = reinterpret_cast<uintptr_t>(this);
  makecontext(&own_, reinterpret_cast<void (*)()>(&Fiber::Entry), 2,
              static_cast<unsigned int>(self >> 32), static_cast<unsigned int>(self));
}

Fiber::~Fiber() { munmap(static_cast<char*>(stack_) - (mapped_ - stackBytes_), mapped_); }

void Fiber::Entry(unsigned int high, unsigned int low) {
  const uintptr_t self = (static_cast<uintptr_t>(high) << 32) | static_cast<uintptr_t>(low);
  reinterpret_cast<Fiber*>(self)->Run();
}

void Fiber::Run() {
  FinishSwitch(nullptr, &callerBottom_, &callerSize_);
  body_();
  finished_ = true;
  running_ = false;
  // The fiber's stack is left for good: nothing of it is to be kept.
  StartSwitch(nullptr, callerBottom_, callerSize_);
  setcontext(&caller_);
}

void Fiber::Resume() {
  if (finished_ || running_) return;
  running_ = true;
  void* fake = nullptr;
  StartSwitch(&fake, stack_, stackBytes_);
  swapcontext(&caller_, &own_);
  FinishSwitch(fake, nullptr, nullptr);
}

void Fiber::Suspend() {
  running_ = false;
  StartSwitch(&fakeStack_, callerBottom_, callerSize_);
  swapcontext(&own_, &caller_);
  FinishSwitch(fakeStack_, &callerBottom_, &callerSize_);
  running_ = true;
}
