// The fixed texts the framework writes, each in the group of the channel it goes to:
// `console` answers on standard output to the framework's console words, `log` the
// process's log (CommPrint::mefprint), `diag` diagnostics on standard error. Texts with
// conversions are printf formats; passed to a printf-like function they are checked
// against its arguments as a literal would be. The chess layers keep their texts in
// chess/engine_texts.h.
#pragma once

namespace texts {

namespace console {
constexpr const char* kQueueTestStarts = "Teste Priority-Queue.\n";  // "TEST"
constexpr const char* kQueueTestDone = "All messages arrived.  Test finished!!!\n";
}  // namespace console

namespace log {
constexpr const char* kMasterStarts = "Start Master!!!\n";
constexpr const char* kWorkerStarts = "Start Worker!!!\n";
constexpr const char* kNoMemoryMalloc = "Kein Speicher bei malloc\n";
constexpr const char* kNoMemoryNew = "Kein Speicher bei new\n";
constexpr const char* kNoMemoryForMessage = "In QU: No more Memory for message of size: %d\n";
constexpr const char* kDroppedOversize =
    "Dropped a message of %d bytes from %d: larger than the receive buffer\n";
constexpr const char* kDroppedShort =
    "Dropped a message of %d bytes from %d: shorter than a header\n";
constexpr const char* kDroppedBadSize =
    "Dropped message code %d from %d: claims %d payload bytes, %d arrived\n";
constexpr const char* kSendsPending = "%d sends had not completed when the process ended\n";
constexpr const char* kRefusedSend =
    "Refused to send message code %d to %d with %d payload bytes\n";
}  // namespace log

namespace diag {
constexpr const char* kPingMark = ".";  // the alive ping leaves the master
constexpr const char* kEchoMark = ":";  // and comes back around the ring
constexpr const char* kJobCounts = "Jobs:%d FreeJobs:%d\n";  // the job container's self-test
}  // namespace diag

}  // namespace texts
