// The number conversions against strtod and from_chars as oracles: the
// command line's float syntax, and the Gerber grammar's decimals, which must
// read as the command line reads them.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/flag_numbers.h"
#include "gerber/numbers.h"

namespace {

bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  const gerber::FloatConversion f = cli::ParseFlagFloat(text);
  // Whatever is accepted must read the same through strtod once the
  // underscores are gone.
  if (f.Status != gerber::ConversionStatus::Invalid) {
    std::string clean;
    for (char c : text) {
      if (c != '_') clean.push_back(c);
    }
    char* end = nullptr;
    const double expected = std::strtod(clean.c_str(), &end);
    if (end != clean.c_str() + clean.size()) __builtin_trap();
    if (!sameDouble(expected, f.Value)) __builtin_trap();
    if ((f.Status == gerber::ConversionStatus::OutOfRange) != std::isinf(expected) &&
        clean.find_first_of("iI") == std::string::npos) {
      __builtin_trap();
    }
  }
  // A Gerber decimal holds none of the command line's extras and reads the same.
  const gerber::FloatConversion g = gerber::ParseFloat(text);
  if (g.Status != gerber::ConversionStatus::Invalid) {
    if (text.find_first_of("_xXpPiInN") != std::string::npos) __builtin_trap();
    if (g.Status != f.Status || !sameDouble(g.Value, f.Value)) __builtin_trap();
  }
  // A plain decimal that from_chars reads whole must be accepted with its value.
  if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    const bool hexLike = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
    if (ec == std::errc() && end == text.data() + text.size() && !hexLike) {
      if (f.Status != gerber::ConversionStatus::Ok || !sameDouble(v, f.Value)) __builtin_trap();
      if (g.Status != gerber::ConversionStatus::Ok || !sameDouble(v, g.Value)) __builtin_trap();
    }
  }
  const gerber::IntConversion i = gerber::ParseInteger(text);
  if (i.Status == gerber::ConversionStatus::Ok) {
    const long long expected = std::strtoll(text.c_str(), nullptr, 10);
    if (expected != i.Value) __builtin_trap();
  }
  return 0;
}
