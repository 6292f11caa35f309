// Per-process diagnostic log: appends text to "./Error/SFehler<id>", one file per process,
// so that diagnostics never mix with the UCI dialogue on standard output.
#pragma once

class CommPrint {
 public:
  // Appends the printf-formatted text to the log of process `id`; a missing log directory
  // loses the text silently. Always returns 0.
  int mefprint(int id, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Decimal text of `value` into `text` (room for 12 characters).
  static void itoa(int value, char* text);
  // Reverses a NUL-terminated string in place.
  static void reverse(char* text);
};
