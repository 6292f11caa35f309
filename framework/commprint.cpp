// Per-process diagnostic log and the two small text helpers.
#include "framework/commprint.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int CommPrint::mefprint(int id, const char* format, ...) {
  char name[64];
  snprintf(name, sizeof name, "./Error/SFehler%d", id);
  FILE* f = fopen(name, "a");
  if (f == nullptr) return 0;  // no log directory: the text is lost on purpose
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fflush(f);
  fclose(f);
  return 0;
}

void CommPrint::itoa(int value, char* text) {
  // Work on the magnitude as unsigned so that the most negative int gives its digits too.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  int i = 0;
  do {
    text[i++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) text[i++] = '-';
  text[i] = '\0';
  reverse(text);
}

void CommPrint::reverse(char* text) {
  size_t n = strlen(text);
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    char t = text[i];
    text[i] = text[j - 1];
    text[j - 1] = t;
  }
}
