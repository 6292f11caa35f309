// Standard output redirected into a temporary file, and read back from it.
#include "framework/output_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

OutputCapture::OutputCapture() {
  fflush(stdout);
  file_ = tmpfile();
  if (file_ == nullptr) abort();
  saved_ = dup(fileno(stdout));
  dup2(fileno(file_), fileno(stdout));
}

OutputCapture::~OutputCapture() {
  fflush(stdout);
  dup2(saved_, fileno(stdout));
  close(saved_);
  fclose(file_);
}

std::string OutputCapture::TakeNew() {
  fflush(stdout);
  struct stat st;
  if (fstat(fileno(file_), &st) != 0 || st.st_size <= read_) return std::string();
  std::string text(static_cast<size_t>(st.st_size - read_), '\0');
  const ssize_t got = pread(fileno(file_), &text[0], text.size(), read_);
  if (got <= 0) return std::string();
  text.resize(static_cast<size_t>(got));
  read_ += got;
  return text;
}

std::string OutputCapture::Text() {
  fflush(stdout);
  struct stat st;
  if (fstat(fileno(file_), &st) != 0 || st.st_size <= 0) return std::string();
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t got = pread(fileno(file_), &text[0], text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}
