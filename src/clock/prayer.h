#pragma once
// Prayer times as the overlay and the settings window use them: the day's schedule a prayer
// service publishes, the service handle both hold (each its own), and the coming prayer with its
// countdown. The real service is in clock/prayer_service.h; AbsentPrayer stands for a service whose
// worker never answers.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qn::clock {

struct CalendarDate {
  int32_t year = 1970;
  uint16_t month = 1;
  uint16_t day = 1;
  bool operator==(const CalendarDate&) const = default;
};

struct PrayerTime {
  const char* name = "";  // "Subuh", "Dzuhur", "Ashar", "Maghrib" or "Isya"
  uint16_t hour = 0;
  uint16_t minute = 0;
};

struct PrayerLoading {};
struct PrayerReady {
  std::string city, country;
  std::array<PrayerTime, 5> times;
  CalendarDate date;
  uint32_t method = 0;
};
struct PrayerError {
  std::string message;
};
using PrayerState = std::variant<PrayerLoading, PrayerReady, PrayerError>;

class PrayerService {
 public:
  virtual ~PrayerService() = default;
  // Passes a request on only when it differs from the last one passed on.
  virtual void prayer_request(CalendarDate date, bool auto_location, std::string_view city,
                              std::string_view country, uint32_t method) = 0;
  virtual PrayerState prayer_snapshot() const = 0;
  virtual uint64_t generation() const = 0;
};

// A service without a worker (tests, a window started without one): always Loading.
class AbsentPrayer final : public PrayerService {
 public:
  void prayer_request(CalendarDate, bool, std::string_view, std::string_view, uint32_t) override {}
  PrayerState prayer_snapshot() const override { return PrayerLoading{}; }
  uint64_t generation() const override { return 0; }
};

struct NextPrayer {
  const char* name = "";
  uint16_t hour = 0;
  uint16_t minute = 0;
  int32_t minutes_left = 0;  // at least 1 for any minute of the day
  float progress = 0;        // 0..1 of the span from the previous prayer to this one
};

// `now`: minute of the local day (hour * 60 + minute). A prayer whose minute is now is past.
NextPrayer next_prayer(const PrayerReady& schedule, uint32_t now);

// "dalam {h} j {m} m", "dalam {m} m" or "sekarang".
std::string prayer_countdown_text(int32_t minutes_left);

// "HH:MM".
std::string prayer_time_text(uint16_t hour, uint16_t minute);

}  // namespace qn::clock
