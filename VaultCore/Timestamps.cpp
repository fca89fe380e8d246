/*
 * Converts between system clock instants and UTC text. Both writers split the instant into
 * calendar fields with civilOf and print them with formatted, differing only in whether
 * milliseconds appear. The parser goes the other way: a cursor consumes the text field by field,
 * and the first mismatch ends with an empty result. Date and time ranges are checked only after
 * the whole text has been read; those of the zone offset are checked as soon as it is.
 */
#include <VaultCore/Timestamps.hpp>

#include <cstdint>
#include <cstdio>

namespace orrindel {

namespace {

using namespace std::chrono;

struct CivilTime {
    std::int64_t year;
    unsigned month;
    unsigned day;
    unsigned hour;
    unsigned minute;
    unsigned second;
    unsigned millisecond;
};

CivilTime civilOf(system_clock::time_point time) {
    // Floor, not truncation, keeps instants before 1970 in the day that contains them: -1 ms falls
    // in day -1 with a clock of 23:59:59.999, so the time of day is never negative.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{sys_days(day)};
    const hh_mm_ss clock{ms - day};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<unsigned>(clock.hours().count()),
            static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count()),
            static_cast<unsigned>(clock.subseconds().count())};
}

std::string formatted(const CivilTime& t, bool withMilliseconds) {
    char buffer[64];
    if (withMilliseconds) {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(t.year),
                      t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(t.year),
                      t.month, t.day, t.hour, t.minute, t.second);
    }
    return buffer;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }
    bool peekDigit() const { return !atEnd() && text_[position_] >= '0' && text_[position_] <= '9'; }

    bool literal(char c) {
        if (atEnd() || text_[position_] != c) {
            return false;
        }
        ++position_;
        return true;
    }

    std::optional<char> oneOf(std::string_view choices) {
        if (atEnd() || choices.find(text_[position_]) == std::string_view::npos) {
            return std::nullopt;
        }
        return text_[position_++];
    }

    // Needs exactly `count` digits. A failure leaves the digits already read consumed, so the
    // caller has to give up rather than try another form. The counts used here, 2 and 4, keep the
    // value far from overflow.
    std::optional<unsigned> digits(std::size_t count) {
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!peekDigit()) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(text_[position_++] - '0');
        }
        return value;
    }

    // Fractional seconds of any length, kept to nanoseconds.
    nanoseconds fraction() {
        std::int64_t value = 0;
        // The first digit is worth 100,000,000 ns and each later one a tenth of that: "123" gives
        // 100,000,000 + 20,000,000 + 3,000,000. After nine digits the scale is 0, so further
        // digits are consumed but add nothing.
        std::int64_t scale = 100'000'000;
        while (peekDigit()) {
            value += (text_[position_++] - '0') * scale;
            scale /= 10;
        }
        return nanoseconds(value);
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::string vaultTimestampText(system_clock::time_point time) { return formatted(civilOf(time), true); }

std::string iso8601Text(system_clock::time_point time) { return formatted(civilOf(time), false); }

std::optional<system_clock::time_point> parseIso8601(std::string_view text) {
    Reader in(text);
    const auto year = in.digits(4);
    if (!year || !in.literal('-')) return std::nullopt;
    const auto month = in.digits(2);
    if (!month || !in.literal('-')) return std::nullopt;
    const auto day = in.digits(2);
    if (!day || !in.literal('T')) return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour || !in.literal(':')) return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute || !in.literal(':')) return std::nullopt;
    const auto second = in.digits(2);
    if (!second) return std::nullopt;

    nanoseconds subsecond{0};
    if (in.literal('.')) {
        // fraction() would take an empty run of digits as zero, so a bare point has to be refused
        // here.
        if (!in.peekDigit()) return std::nullopt;
        subsecond = in.fraction();
    }

    minutes offset{0};
    const auto zone = in.oneOf("Z+-");
    if (!zone) return std::nullopt;
    if (*zone != 'Z') {
        const auto offsetHours = in.digits(2);
        if (!offsetHours || !in.literal(':')) return std::nullopt;
        const auto offsetMinutes = in.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offset = hours(*offsetHours) + minutes(*offsetMinutes);
        if (*zone == '-') offset = -offset;
    }
    if (!in.atEnd()) return std::nullopt;

    const year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                              std::chrono::day(*day)};
    // The calendar types accept out-of-range numbers silently; ok() is what rejects month 13 or 29
    // February 2023. A leap second written as :60 is refused too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    // The written time is ahead of UTC by the offset, hence the subtraction below: 09:30 with
    // +02:00 becomes 07:30 UTC, and with -05:00 it becomes 14:30.
    const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + subsecond;
    return time_point_cast<system_clock::duration>(local - offset);
}

}  // namespace orrindel
