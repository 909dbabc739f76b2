#pragma once
// Public holidays as the clock page uses them: a request per year and two lookups into what the
// holidays worker has published (clock/holiday_service.h). AbsentHolidays stands for no worker.
#include <cstdint>
#include <optional>
#include <string>

namespace qn::clock {

struct NextHoliday {
  std::string name;
  uint16_t month = 0;
  uint16_t day = 0;
};

class HolidayService {
 public:
  virtual ~HolidayService() = default;
  virtual void request_holidays(int32_t year) = 0;
  virtual std::optional<std::string> holiday_on(int32_t year, uint16_t month, uint16_t day) const = 0;
  virtual std::optional<NextHoliday> next_holiday(int32_t year, uint16_t month, uint16_t day) const = 0;
  virtual uint64_t generation() const = 0;
};

// No worker (tests, a set-up without one): no holiday anywhere.
class AbsentHolidays final : public HolidayService {
 public:
  void request_holidays(int32_t) override {}
  std::optional<std::string> holiday_on(int32_t, uint16_t, uint16_t) const override { return std::nullopt; }
  std::optional<NextHoliday> next_holiday(int32_t, uint16_t, uint16_t) const override { return std::nullopt; }
  uint64_t generation() const override { return 0; }
};

}  // namespace qn::clock
