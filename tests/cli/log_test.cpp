#include "cli/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using cli::FormatLogLine;

// Sets the process's time zone for one test and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// 2001-02-03 04:05:06 UTC: every field below ten, so the zero padding shows.
constexpr std::time_t kEarlyMorning = 981173106;
// 2026-12-23 23:59:59 UTC.
constexpr std::time_t kLateEvening = 1798070399;

TEST(FormatLogLine, PrefixesLocalDateAndTime) {
  struct Case {
    const char* Zone;
    std::time_t When;
    const char* Message;
    const char* Line;
  };
  const Case cases[] = {
      {"UTC0", kEarlyMorning, "Warning: x", "2001/02/03 04:05:06 Warning: x\n"},
      {"UTC0", kLateEvening, "Error writing STL: y", "2026/12/23 23:59:59 Error writing STL: y\n"},
      // Local time, not UTC: five hours east of Greenwich the day has turned.
      {"EST-5", kLateEvening, "m", "2026/12/24 04:59:59 m\n"},
      {"PST8", kEarlyMorning, "m", "2001/02/02 20:05:06 m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Zone);
    const TimeZone zone(c.Zone);
    EXPECT_EQ(FormatLogLine(c.Message, c.When), c.Line);
  }
}

// One line whatever the message holds: its own final line break ends it, any
// other control byte (from a file's content, say) is escaped.
TEST(FormatLogLine, AddsALineBreakOnlyWhenMissing) {
  const TimeZone zone("UTC0");
  struct Case {
    std::string Message;
    std::string Line;
  };
  const Case cases[] = {
      {"text", "2001/02/03 04:05:06 text\n"},
      {"text\n", "2001/02/03 04:05:06 text\n"},
      {"", "2001/02/03 04:05:06 \n"},
      {"two\nlines", "2001/02/03 04:05:06 two\\nlines\n"},
      {"ends twice\n\n", "2001/02/03 04:05:06 ends twice\\n\n"},
      {"bell\a, escape\x1b[2J, C1 \xc2\x9b, raw \x9b, \u2026 kept",
       "2001/02/03 04:05:06 bell\\a, escape\\x1b[2J, C1 \\u009b, raw \\x9b, \u2026 kept\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(c.Message, kEarlyMorning), c.Line) << c.Message;
  }
}

}  // namespace
