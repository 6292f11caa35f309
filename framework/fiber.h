// Fiber: a body of code with a stack of its own that runs by turns on the thread that
// resumes it. The simulation of a cluster runs every engine process's event loop on a
// fiber, so that a process can stop in the middle of its loop (at a look for messages, in
// a nap) and go on later exactly where it stopped, while one OS thread steps them all.
//
//   Fiber f([&] { ... f.Suspend(); ... });  // the body starts at the first Resume
//   f.Resume();                              // runs until Suspend or the end of the body
//   f.Finished();
//
// Resume is called from outside any fiber, Suspend only from the fiber's own body. A fiber
// destroyed before its body has returned leaves whatever the body's stack held behind.
// On x86-64 a switch saves and loads the callee-saved registers and the stack pointer
// only (no signal mask, no floating-point control words: nothing here changes them); other
// machines use the C library's user contexts.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <functional>

class Fiber {
 public:
  explicit Fiber(std::function<void()> body, size_t stackBytes = size_t{1} << 20);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the body until it suspends itself or returns.
  void Resume();
  // Back to the caller of Resume; the next Resume continues here.
  void Suspend();
  bool Finished() const { return finished_; }
  bool Running() const { return running_; }

 private:
  static void Entry(unsigned int high, unsigned int low);
  void Run();
  friend void FiberMain(Fiber* f);

  std::function<void()> body_;
  void* stack_ = nullptr;  // mapped with a guard page below it
  size_t mapped_ = 0;
  size_t stackBytes_ = 0;
#if defined(__x86_64__)
  void* ownSp_ = nullptr;  // the stack pointers the last switches left behind
  void* callerSp_ = nullptr;
#else
  ucontext_t own_;
  ucontext_t caller_;
#endif
  bool finished_ = false;
  bool running_ = false;
  // The address sanitizer's view of the two stacks (unused without it).
  void* fakeStack_ = nullptr;
  const void* callerBottom_ = nullptr;
  size_t callerSize_ = 0;
};
