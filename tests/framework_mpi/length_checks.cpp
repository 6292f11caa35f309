// Length checks over a real MPI library (run with two processes): process 1 sends malformed
// messages straight through the transport (shorter than a header, claiming more than it
// carries, larger than the receive buffer), then a good one; process 0's communicator must
// drop the three, log them, and deliver the good one intact. Exit status 0 on success.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/communicator.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

std::vector<uint8_t> Wire(int32_t code, int32_t size, int32_t sender, int32_t receiver,
                          int payloadBytes) {
  std::vector<uint8_t> b(24 + static_cast<size_t>(payloadBytes));
  Message m;
  m.code = code;
  m.size = size;
  m.sender = sender;
  m.receiver = receiver;
  Communicator::EncodeHeader(m, b.data());
  for (int i = 0; i < payloadBytes; ++i) b[24 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return b;
}

void RawSend(const std::vector<uint8_t>& bytes, int dest) {
  MPI_Request_t r = 0;
  MPI_Status_t st;
  LinkedTransport()->MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), 0, dest, 0, 0, &r);
  LinkedTransport()->MPI_Wait(&r, &st);
}

std::string ReadLog(int id) {
  std::string name = "Error/SFehler" + std::to_string(id), text;
  FILE* f = fopen(name.c_str(), "r");
  if (f == nullptr) return text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Communicator c(&argc, &argv, 1000000, 108000, 108000);
  if (c.GetN() != 2) {
    fprintf(stderr, "needs exactly two processes, got %d\n", c.GetN());
    return 1;
  }
  if (c.GetID() == 1) {
    RawSend(std::vector<uint8_t>(10, 0xAB), 0);
    RawSend(Wire(0x5000, 100, 1, 0, 50), 0);
    RawSend(std::vector<uint8_t>(200000, 1), 0);
    RawSend(Wire(0x7000, 700, 1, 0, 700), 0);
    // Wait for process 0's answer through the communicator.
    Message* m = nullptr;
    while (!c.GetNextMessage(&c.received, &m)) c.HiddenRecv();
    Check(m->code == 0x9000 && m->size == 0, "answer of process 0");
    c.FreeMess(m);
    return failures == 0 ? 0 : 1;
  }

  unlink("Error/SFehler0");
  Message* m = nullptr;
  while (!c.GetNextMessage(&c.received, &m)) c.HiddenRecv();
  Check(m->code == 0x7000 && m->sender == 1 && m->size == 700, "good message after the bad ones");
  bool intact = m->payload != nullptr;
  for (int i = 0; intact && i < 700; ++i) intact = m->payload[i] == static_cast<uint8_t>(i);
  Check(intact, "payload of the good message");
  c.FreeMess(m);
  c.HiddenRecv();
  Check(c.received.first == nullptr, "nothing else was delivered");
  std::string log = ReadLog(0);
  Check(log.find("10 bytes from 1: shorter than a header") != std::string::npos, "short logged");
  Check(log.find("claims 100 payload bytes, 50 arrived") != std::string::npos, "claim logged");
  Check(log.find("200000 bytes from 1: larger than the receive buffer") != std::string::npos,
        "oversize logged");
  if (failures) fprintf(stderr, "log was:\n%s", log.c_str());

  Message answer;
  answer.code = 0x9000;
  answer.receiver = 1;
  c.Send(&answer);
  return failures == 0 ? 0 : 1;
}
