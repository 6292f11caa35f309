// ScopedTempDir: a fresh temporary working directory for one test, optionally with the
// log directory "Error/" that the engine's per-process logs go to. The previous working
// directory is restored and the temporary one removed on destruction.
//
//   ScopedTempDir dir;                 // with Error/
//   ... code that calls mefprint(3, ...) ...
//   EXPECT_EQ(dir.ReadLog(3), "...");  // contents of ./Error/SFehler3 ("" when missing)
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScopedTempDir {
 public:
  explicit ScopedTempDir(bool withLogDir = true) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) old_ = cwd;
    std::string tmpl = (std::filesystem::temp_directory_path() / "borvik-test-XXXXXX").string();
    char* made = mkdtemp(&tmpl[0]);
    if (made == nullptr) std::abort();
    path_ = made;
    if (withLogDir) std::filesystem::create_directory(path_ + "/Error");
    if (chdir(path_.c_str()) != 0) std::abort();
  }
  ~ScopedTempDir() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // Whole contents of the log of process `id`, "" when it does not exist.
  std::string ReadLog(int id) const { return ReadFile(path_ + "/Error/SFehler" + std::to_string(id)); }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool LogExists(int id) const {
    return std::filesystem::exists(path_ + "/Error/SFehler" + std::to_string(id));
  }

 private:
  std::string old_;
  std::string path_;
};
