// The engine process of a test binary: made before the first test and current throughout,
// as main() makes one for the engine. Tests that need a second process make their own.
#include <gtest/gtest.h>

#include "parallel/engine_process.h"

namespace {

class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    process_ = new EngineProcess;
    process_->MakeCurrent();
  }
  void TearDown() override {
    process_->MakeCurrent();
    delete process_;
    process_ = nullptr;
  }

 private:
  EngineProcess* process_ = nullptr;
};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

}  // namespace
