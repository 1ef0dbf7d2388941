#include "base/debugger_present.h"

#include "platform/debugger_api.h"

bool HayDepurador() {
  // A debugger attached after the first probe is not noticed, as intended:
  // the probe asks the system once.
  static const bool respuesta = platform::DebuggerAttached();
  return respuesta;
}

void IrAlDepurador() { platform::BreakIntoDebugger(); }
