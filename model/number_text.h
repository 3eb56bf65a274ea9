// The number form of the model writers: the shortest text that reads back
// to exactly the same double.
#pragma once
#include <charconv>
#include <string>

namespace kz {

// v as the shortest round-trip text, with `decimal` as the decimal
// character.
inline std::string roundTripText(double v, char decimal = '.') {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, r.ptr);
  if (decimal != '.')
    for (char& c : t)
      if (c == '.') c = decimal;
  return t;
}

}  // namespace kz
