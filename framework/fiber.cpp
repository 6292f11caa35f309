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

#if defined(__x86_64__)
#define BORVIK_FIBER_SWITCH 1
// Saves the callee-saved registers on the current stack and its pointer in *save, loads
// `load` and returns into whatever that stack was switched away from (or into the start).
extern "C" void borvik_fiber_switch(void** save, void* load);
// The first code of a new fiber: its Fiber is in r12.
extern "C" void borvik_fiber_start();
extern "C" void borvik_fiber_main(Fiber* f);
asm(R"(
.text
.globl borvik_fiber_switch
.type borvik_fiber_switch,@function
borvik_fiber_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
.size borvik_fiber_switch, .-borvik_fiber_switch
.globl borvik_fiber_start
.type borvik_fiber_start,@function
borvik_fiber_start:
  movq %r12, %rdi
  call borvik_fiber_main
  ud2
.size borvik_fiber_start, .-borvik_fiber_start
.section .note.GNU-stack,"",@progbits
.text
)");
#endif

void FiberMain(Fiber* f) { f->Run(); }
extern "C" void borvik_fiber_main(Fiber* f) { FiberMain(f); }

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
#ifdef BORVIK_FIBER_SWITCH
  // The first switch pops six registers (r12 holds the fiber) and returns into the start
  // with the stack 16-byte aligned, as its call wants it.
  uintptr_t top = (reinterpret_cast<uintptr_t>(stack_) + stackBytes_) & ~uintptr_t{15};
  void** sp = reinterpret_cast<void**>(top);
  *--sp = reinterpret_cast<void*>(&borvik_fiber_start);
  *--sp = nullptr;  // rbp
  *--sp = nullptr;  // rbx
  *--sp = this;     // r12
  *--sp = nullptr;  // r13
  *--sp = nullptr;  // r14
  *--sp = nullptr;  // r15
  ownSp_ = sp;
#else
  getcontext(&own_);
  own_.uc_stack.ss_sp = stack_;
  own_.uc_stack.ss_size = stackBytes_;
  own_.uc_link = nullptr;
  const uintptr_t self = reinterpret_cast<uintptr_t>(this);
  makecontext(&own_, reinterpret_cast<void (*)()>(&Fiber::Entry), 2,
              static_cast<unsigned int>(self >> 32), static_cast<unsigned int>(self));
#endif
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
#ifdef BORVIK_FIBER_SWITCH
  borvik_fiber_switch(&ownSp_, callerSp_);
#else
  setcontext(&caller_);
#endif
}

void Fiber::Resume() {
  if (finished_ || running_) return;
  running_ = true;
  void* fake = nullptr;
  StartSwitch(&fake, stack_, stackBytes_);
#ifdef BORVIK_FIBER_SWITCH
  borvik_fiber_switch(&callerSp_, ownSp_);
#else
  swapcontext(&caller_, &own_);
#endif
  FinishSwitch(fake, nullptr, nullptr);
}

void Fiber::Suspend() {
  running_ = false;
  StartSwitch(&fakeStack_, callerBottom_, callerSize_);
#ifdef BORVIK_FIBER_SWITCH
  borvik_fiber_switch(&ownSp_, callerSp_);
#else
  swapcontext(&own_, &caller_);
#endif
  FinishSwitch(fakeStack_, &callerBottom_, &callerSize_);
  running_ = true;
}
