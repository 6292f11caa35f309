// What the fuzz targets share: the check that ends a run as a crash, the reader that takes
// an input apart into operands, and one process's communicator on a scripted transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/communicator.h"
#include "tests/support/recording_transport.h"

// Stops the run where libFuzzer sees it: a failed property is a crash with its input kept.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Operands from the front of an input, little-endian; past its end every read gives zeros
// (and Bytes fewer bytes), so that any input is a complete script.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool More() const { return i_ < n_; }
  uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
  uint16_t U16() {
    const uint8_t low = U8();  // the two reads in order: operands of | are not sequenced
    return static_cast<uint16_t>(low | U8() << 8);
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    uint32_t u = U16();
    u |= static_cast<uint32_t>(U16()) << 16;
    return static_cast<int32_t>(u);
  }
  std::vector<uint8_t> Bytes(size_t n) {
    if (n > n_ - i_) n = n_ - i_;
    std::vector<uint8_t> b(d_ + i_, d_ + i_ + n);
    i_ += n;
    return b;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

// Process `id` of `n`: a communicator on a recording transport, which keeps what the
// process sends and delivers what a target injects.
struct ScriptedProcess {
  ScriptedProcess(int n, int id, int attachSize, int recvSize, int sendSize)
      : transport(n, id), comm(nullptr, nullptr, attachSize, recvSize, sendSize, &transport) {}
  ScriptedProcess(const ScriptedProcess&) = delete;
  ScriptedProcess& operator=(const ScriptedProcess&) = delete;

  RecordingTransport transport;
  Communicator comm;
};
