// Copyright the Velmora authors.
// EngineTest: a GoogleTest fixture that gives each test an engine of its own (engine_), with the
// default formats and the real plug-in file names; it is ended and its sources unloaded when the
// test ends.

#ifndef ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
#define ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include "engine/control/engine.h"

class EngineTest : public ::testing::Test {
 protected:
  velmora::Engine engine_;
};

#endif  // ENGINE_TESTING_ENGINE_TEST_SUPPORT_H_
