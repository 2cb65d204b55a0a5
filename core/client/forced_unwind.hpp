// Marks a function with a handler that lets the forced unwinding of its
// thread through (`catch (abi::__forced_unwind&) { throw; }`). That
// unwinding carries no C++ object, so the handler's reference is bound to
// none, which the null-reference sanitizer would report as a fault.
#pragma once

#if defined(__GNUC__)
#define VEL_LETS_FORCED_UNWIND_THROUGH __attribute__((no_sanitize("null")))
#else
#define VEL_LETS_FORCED_UNWIND_THROUGH
#endif
