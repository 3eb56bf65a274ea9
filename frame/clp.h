// The option command language as the rest of the library uses it.
#pragma once
#include <cstdint>

#include "frame/area.h"

namespace kz {

// Parses the area's command buffer as one option line. Sets the internal
// return code and function value; returns the function value.
int16_t parseCommandBuffer(Area& a);

// Applies one option line as KZCLP does, without the entry frame: the
// library's own lines (KZINIT's defaults, environment variables, other
// routines changing settings) go through here.
int16_t applyOptionLine(Area& a, const char* text);

// The text of an option line as KZCLP takes it (counted or terminated form,
// at most clp::kBufferChars characters) into out; returns the length.
int takeOptionText(const char* text, char* out);
// Applies a taken option line; echo: the line is echoed when listed.
int16_t applyText(Area& a, const char* text, int n, bool echo);
// KZGETCLP's work: reads (or sets) the option with the code; the value as
// text into value. Returns the type read, 0 after a write, 32767 for an
// unknown code.
int32_t getOrSetClp(Area& a, int32_t code, void* data, char* value, int cap);

}  // namespace kz
