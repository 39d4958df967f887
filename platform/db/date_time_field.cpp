/*
 * Converts between TDateTime and three stored forms: an int32_t day number, an int32_t count of
 * milliseconds, or a double holding days and time together in milliseconds. Reads go through
 * ReadValue, whose false result means null, and writes end in SetAsDateTime after any text is
 * parsed. DataType picks the form, with date-time as the default branch.
 */
#include "platform/db/date_time_field.h"

#include <cmath>

#include "platform/rtl/sysutils.h"

namespace platform::db {

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType data_type)
    : TField(owner, data_type) {}

// Must match the variables handed to GetData and SetData: a double for ftDateTime, an int32_t
// otherwise.
int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

bool TDateTimeField::ReadValue(TDateTime& value) const {
  switch (DataType()) {
    case ftDate: {
      int32_t day_number = 0;
      if (!GetData(&day_number)) return false;
      value = DayNumberToDateTime(day_number);
      return true;
    }
    case ftTime: {
      int32_t milliseconds = 0;
      if (!GetData(&milliseconds)) return false;
      value = DayNumberToDateTime(kDateDelta, milliseconds);
      return true;
    }
    default: {
      double stamp = 0;
      if (!GetData(&stamp)) return false;
      // Rounding down keeps the time of day from going negative: a stamp of -1 gives day -1 and
      // 86399999 milliseconds, where truncation would give day 0 and -1.
      const double days = std::floor(stamp / kMillisecondsPerDay);
      // Tested before the casts, since converting NaN, infinity or a day outside int32_t is
      // undefined.
      if (!std::isfinite(days) || days < INT32_MIN || days > INT32_MAX) {
        throw EConvertError("'" + FloatToStr(stamp) + "' is not a valid date and time");
      }
      const double milliseconds = stamp - days * kMillisecondsPerDay;
      value = DayNumberToDateTime(static_cast<int32_t>(days),
                                  static_cast<int32_t>(std::llround(milliseconds)));
      return true;
    }
  }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  DateTimeToDayNumber(value, day_number, milliseconds);
  switch (DataType()) {
    case ftDate:
      SetData(&day_number);
      break;
    case ftTime:
      SetData(&milliseconds);
      break;
    default: {
      const double stamp =
          static_cast<double>(day_number) * kMillisecondsPerDay + static_cast<double>(milliseconds);
      SetData(&stamp);
      break;
    }
  }
}

void TDateTimeField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(StrToDate(value));
      break;
    case ftTime:
      SetAsDateTime(StrToTime(value));
      break;
    default:
      SetAsDateTime(StrToDateTime(value));
      break;
  }
}

// A null field leaves value at 0, so null and 0 look alike here; GetAsString tells them apart by
// an empty text.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  ReadValue(value);
  return value;
}

std::string TDateTimeField::FormatValue(TDateTime value) const {
  switch (DataType()) {
    case ftDate:
      return DateToStr(value);
    case ftTime:
      return TimeToStr(value);
    default:
      return DateTimeToStr(value);
  }
}

std::string TDateTimeField::GetAsString() const {
  TDateTime value = 0;
  return ReadValue(value) ? FormatValue(value) : std::string();
}

Variant TDateTimeField::GetAsVariant() const { return Variant::FromDateTime(GetAsDateTime()); }
void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(value.AsDateTime()); }

std::string TDateTimeField::GetText(bool display_text) const {
  TDateTime value = 0;
  if (!ReadValue(value)) return std::string();
  // The picture serves display alone; text for editing keeps the plain format of the data type.
  if (display_text && !display_format_.empty()) return FormatDateTime(display_format_, value);
  return FormatValue(value);
}

}  // namespace platform::db
