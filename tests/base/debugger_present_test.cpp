// The debugger probe and the break before a container error.
#include "base/debugger_present.h"

#include <gtest/gtest.h>

#include "base/vector.h"
#include "platform/debugger_api.h"
#include "system_kit.h"

namespace {

TEST(DebuggerPresent, TracerPidFromStatus) {
  struct Caso {
    const char* estado;
    long pid;
  };
  const Caso casos[] = {
      {"Name:\tx\nTracerPid:\t0\nUid:\t1\n", 0},
      {"Name:\tx\nTracerPid:\t4711\nUid:\t1\n", 4711},
      {"TracerPid:\t12\n", 12},
      {"Name:\tTracerPid:\t9\nTracerPid:\t0\n", 0},  // only at a line start
      {"Name:\tx\n", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.estado ? c.estado : "null");
    EXPECT_EQ(platform::TracerPidFromStatus(c.estado), c.pid);
  }
}

// Child bodies: exit 0 when the container error behaved, 2 when the probe
// answered wrongly, 3 or 4 for a wrong or missing exception.
int ThrowUnderDebugger() {
  if (!HayDepurador()) return 2;
  try {
    LanzaError(7);
  } catch (const TXErrorVectoresDG& e) {
    return e.Codigo == 7 ? 0 : 3;
  }
  return 4;
}

int ThrowWithoutDebugger() {
  if (HayDepurador()) return 77;
  try {
    LanzaError(16);
  } catch (const TXErrorVectoresDG& e) {
    return e.Codigo == 16 ? 0 : 3;
  }
  return 4;
}

// Where the child is this program started again, it runs its body here.
[[maybe_unused]] const bool kIsDebuggee =
    support::DebuggeeEntry("traced", ThrowUnderDebugger) || support::DebuggeeEntry("untraced", ThrowWithoutDebugger);

// The error must stop in the debugger once before the exception is thrown,
// and continue to the throw when resumed.
TEST(DebuggerPresent, ErrorBreaksIntoTheDebuggerThenThrows) {
  const support::ChildResult r = support::RunChild("traced", ThrowUnderDebugger, true);
  if (!r.ran) GTEST_SKIP() << "this system will not trace a child here";
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.breaks, 1);
}

TEST(DebuggerPresent, UndebuggedProcessThrowsWithoutBreaking) {
  const support::ChildResult r = support::RunChild("untraced", ThrowWithoutDebugger, false);
  ASSERT_TRUE(r.ran);
  if (r.exitCode == 77) GTEST_SKIP() << "the tests run under a debugger";
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.breaks, 0);
}

}  // namespace
